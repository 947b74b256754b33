import Foundation
#if canImport(FoundationNetworking)
import FoundationNetworking
#endif
// MARK: - Common Variables (pre-defined for AI code)
let fm = FileManager.default
let homePath = NSHomeDirectory()

// A folder named in $XDG_CONFIG_HOME/user-dirs.dirs (KEY="$HOME/Folder"), else the fallback.
func _xdgUserFolder(_ key: String, fallback: String) -> String {
    var configHome = ProcessInfo.processInfo.environment["XDG_CONFIG_HOME"] ?? ""
    if configHome.isEmpty {
        configHome = homePath + "/.config"
    }
    guard let text = try? String(contentsOfFile: configHome + "/user-dirs.dirs", encoding: .utf8) else {
        return fallback
    }
    for line in text.components(separatedBy: "\n") {
        let entry = line.trimmingCharacters(in: .whitespaces)
        guard entry.hasPrefix(key + "=") else { continue }
        var value = String(entry.dropFirst(key.count + 1))
        if value.count >= 2 && value.hasPrefix("\"") && value.hasSuffix("\"") {
            value = String(value.dropFirst().dropLast())
        }
        if value == "$HOME" {
            value = homePath
        } else if value.hasPrefix("$HOME/") {
            value = homePath + String(value.dropFirst(5))
        }
        if value.hasPrefix("/") {
            return value
        }
    }
    return fallback
}

let desktopPath = _xdgUserFolder("XDG_DESKTOP_DIR", fallback: homePath + "/Desktop")
let documentsPath = _xdgUserFolder("XDG_DOCUMENTS_DIR", fallback: homePath + "/Documents")
let downloadsPath = _xdgUserFolder("XDG_DOWNLOAD_DIR", fallback: homePath + "/Downloads")
let currentPath = fm.currentDirectoryPath
let files: [String] = (try? fm.contentsOfDirectory(atPath: desktopPath)) ?? []
let desktopFiles = files

// Runs a program with an argument list (never through a shell) in the current
// folder and waits. Standard output and standard error come back together;
// with output false both go nowhere (for a program that leaves a child
// holding them). Status -1 when it cannot start.
@discardableResult
func _run(_ program: String, _ arguments: [String], input: String? = nil, output: Bool = true) -> (status: Int32, output: String) {
    let process = Process()
    process.executableURL = URL(fileURLWithPath: program)
    process.arguments = arguments
    process.currentDirectoryURL = URL(fileURLWithPath: FileManager.default.currentDirectoryPath)
    let pipe = Pipe()
    if output {
        process.standardOutput = pipe
        process.standardError = pipe
    } else {
        process.standardOutput = FileHandle.nullDevice
        process.standardError = FileHandle.nullDevice
    }
    let inputPipe = Pipe()
    process.standardInput = input == nil ? FileHandle.nullDevice : inputPipe
    do {
        try process.run()
    } catch {
        return (-1, "")
    }
    if let input = input {
        inputPipe.fileHandleForWriting.write(input.data(using: .utf8) ?? Data())
        try? inputPipe.fileHandleForWriting.close()
    }
    let data = output ? pipe.fileHandleForReading.readDataToEndOfFile() : Data()
    process.waitUntilExit()
    return (process.terminationStatus, String(data: data, encoding: .utf8) ?? "")
}

// Starts a program with an argument list and does not wait for it.
@discardableResult
func _start(_ program: String, _ arguments: [String]) -> Bool {
    let process = Process()
    process.executableURL = URL(fileURLWithPath: program)
    process.arguments = arguments
    process.standardInput = FileHandle.nullDevice
    process.standardOutput = FileHandle.nullDevice
    process.standardError = FileHandle.nullDevice
    do {
        try process.run()
        return true
    } catch {
        return false
    }
}

// The first executable of that name on PATH.
func _program(_ name: String) -> String? {
    let path = ProcessInfo.processInfo.environment["PATH"] ?? "/usr/bin:/bin"
    for folder in path.split(separator: ":") {
        let candidate = String(folder) + "/" + name
        if FileManager.default.isExecutableFile(atPath: candidate) {
            return candidate
        }
    }
    return nil
}

// A path as an operand of a tool: one beginning with "-" is never an option.
func _operand(_ path: String) -> String {
    return path.hasPrefix("-") ? "./" + path : path
}

// The path with "~" expanded, relative to the current folder when not absolute.
func _absolutePath(_ path: String) -> String {
    let expanded = (path as NSString).expandingTildeInPath
    if expanded.hasPrefix("/") {
        return (expanded as NSString).standardizingPath
    }
    return ((FileManager.default.currentDirectoryPath + "/" + expanded) as NSString).standardizingPath
}

// The app's helper program for the work no Debian tool does (browser, PDF).
func _scriptTool() -> String {
    return ProcessInfo.processInfo.environment["PEMROX_SCRIPT_TOOL"] ?? (_program("pemrox-script-tool") ?? "pemrox-script-tool")
}
// MARK: - AI Tool Helpers
struct TreeNode: Codable {
    var name: String
    var isDirectory: Bool
    var children: [TreeNode]
    var size: Int64?

    init(name: String, isDirectory: Bool, children: [TreeNode] = [], size: Int64? = nil) {
        self.name = name
        self.isDirectory = isDirectory
        self.children = children
        self.size = size
    }
}

struct DiffLine: Codable {
    var type: String
    var content: String
    var oldLineNumber: Int?
    var newLineNumber: Int?

    init(type: String, content: String, oldLineNumber: Int? = nil, newLineNumber: Int? = nil) {
        self.type = type
        self.content = content
        self.oldLineNumber = oldLineNumber
        self.newLineNumber = newLineNumber
    }
}

struct DiffHunk: Codable {
    var header: String
    var lines: [DiffLine]

    init(header: String, lines: [DiffLine]) {
        self.header = header
        self.lines = lines
    }
}
// MARK: - UI Display Functions
// One protocol line: the marker, then the object as compact JSON. Prints
// nothing when the object cannot be serialized.
func _emitUILine(_ marker: String, _ object: [String: Any]) {
    guard JSONSerialization.isValidJSONObject(object),
          let data = try? JSONSerialization.data(withJSONObject: object),
          let text = String(data: data, encoding: .utf8) else { return }
    print(marker + text)
}

func displayTable(headers: [String], rows: [[String]], title: String? = nil) {
    var object: [String: Any] = ["headers": headers, "rows": rows]
    if let title = title { object["title"] = title }
    _emitUILine("__UI_TABLE__:", object)
}

func notification(title: String, body: String) {
    _emitUILine("__UI_NOTIFICATION__:", ["title": title, "body": body])
}

func displayJSON(json: String, title: String? = nil) {
    var object: [String: Any] = ["json": json]
    if let title = title { object["title"] = title }
    _emitUILine("__UI_JSON__:", object)
}

func _treeNodeObject(_ node: TreeNode) -> [String: Any] {
    var object: [String: Any] = [
        "name": node.name,
        "isDirectory": node.isDirectory,
        "children": node.children.map { _treeNodeObject($0) },
    ]
    if let size = node.size { object["size"] = size }
    return object
}

func displayFileTree(root: TreeNode, title: String? = nil) {
    var object: [String: Any] = ["root": _treeNodeObject(root)]
    if let title = title { object["title"] = title }
    _emitUILine("__UI_FILETREE__:", object)
}

func displayDiff(hunks: [DiffHunk], oldFile: String? = nil, newFile: String? = nil, title: String? = nil) {
    if let title = title { print("[Diff: " + title + "]") }
    if let oldFile = oldFile, let newFile = newFile {
        print("--- " + oldFile)
        print("+++ " + newFile)
    }
    for hunk in hunks {
        print(hunk.header)
        for line in hunk.lines {
            switch line.type {
            case "added": print("+" + line.content)
            case "removed": print("-" + line.content)
            default: print(" " + line.content)
            }
        }
    }
}

func displayCode(code: String, language: String = "swift", filename: String? = nil) {
    var object: [String: Any] = ["code": code, "language": language]
    if let filename = filename { object["filename"] = filename }
    _emitUILine("__UI_CODE__:", object)
}

func displayImage(path: String, title: String? = nil, caption: String? = nil) {
    var object: [String: Any] = ["path": path]
    if let title = title { object["title"] = title }
    if let caption = caption { object["caption"] = caption }
    _emitUILine("__UI_IMAGE__:", object)
}

func displayProgress(message: String, progress: Double? = nil) {
    var object: [String: Any] = ["message": message]
    if let progress = progress { object["progress"] = progress }
    _emitUILine("__UI_PROGRESS__:", object)
}

func collapse(content: String, summary: String) {
    _emitUILine("__UI_COLLAPSE__:", ["content": content, "summary": summary])
}

func displayAudio(audioPath: String, title: String? = nil, artist: String? = nil) {
    var object: [String: Any] = ["audioPath": audioPath]
    if let title = title { object["title"] = title }
    if let artist = artist { object["artist"] = artist }
    _emitUILine("__UI_AUDIO__:", object)
}

// Folders are entered down to depth 2; an unreadable folder adds nothing.
func _treeListing(_ folder: String, depth: Int, into listing: inout String) {
    guard let names = try? FileManager.default.contentsOfDirectory(atPath: folder) else { return }
    let indent = String(repeating: "  ", count: depth)
    for name in names.sorted() {
        let path = folder + "/" + name
        var isFolder: ObjCBool = false
        if FileManager.default.fileExists(atPath: path, isDirectory: &isFolder), isFolder.boolValue {
            listing += indent + "📁 " + name + "/\n"
            if depth < 2 {
                _treeListing(path, depth: depth + 1, into: &listing)
            }
        } else {
            listing += indent + "📄 " + name + "\n"
        }
    }
}

func displayTree(path: String? = nil) {
    var listing = ""
    _treeListing(path ?? FileManager.default.currentDirectoryPath, depth: 0, into: &listing)
    print(listing)
}

// MARK: - User Code
// Planets
displayTable(headers: ["Planet", "Moons"], rows: [["Mercury", "0"], ["Earth", "1"], ["Mars", "2"]], title: "Inner planets")
displayTable(headers: ["Unit"], rows: [])
