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
// MARK: - Shell Commands

// MARK: Process Management

// Runs the command through /bin/zsh -c: the one helper that takes a shell
// line. Helpers never build a line from data; they call _run with arguments.
@discardableResult
func shell(_ command: String) -> String {
    let process = Process()
    process.executableURL = URL(fileURLWithPath: "/bin/zsh")
    process.arguments = ["-c", command]
    process.currentDirectoryURL = URL(fileURLWithPath: FileManager.default.currentDirectoryPath)
    let pipe = Pipe()
    process.standardOutput = pipe
    process.standardError = pipe
    do {
        try process.run()
    } catch {
        return "Error: " + error.localizedDescription
    }
    let data = pipe.fileHandleForReading.readDataToEndOfFile()
    process.waitUntilExit()
    return (String(data: data, encoding: .utf8) ?? "").trimmingCharacters(in: .whitespacesAndNewlines)
}

func listProcesses(filter: String? = nil) -> [(pid: Int, name: String)] {
    let lines = shell("ps aux").components(separatedBy: "\n").dropFirst()
    var processes: [(pid: Int, name: String)] = []
    for line in lines {
        let pieces = line.split(whereSeparator: { $0 == " " || $0 == "\t" }).map(String.init)
        guard pieces.count >= 11, let pid = Int(pieces[1]) else { continue }
        let name = pieces[10...].joined(separator: " ")
        if let filter = filter, !name.lowercased().contains(filter.lowercased()) {
            continue
        }
        processes.append((pid: pid, name: name))
    }
    return processes
}

func killProcess(pid: Int) {
    _run("/bin/kill", [String(pid)])
    print("Sent kill signal to PID \(pid)")
}

// MARK: Date/Time Helpers

func now(format: String = "yyyy-MM-dd HH:mm:ss") -> String {
    let formatter = DateFormatter()
    formatter.dateFormat = format
    return formatter.string(from: Date())
}

func timestamp() -> String {
    return now(format: "yyyyMMdd_HHmmss")
}

// MARK: Quick Actions

func createNote(content: String, title: String? = nil) {
    let name = (title ?? "Note_" + timestamp()) + ".txt"
    let path = FileManager.default.currentDirectoryPath + "/" + name
    do {
        try content.write(toFile: path, atomically: true, encoding: .utf8)
        notification(title: "Note Created", body: name)
    } catch {
        print("Failed to create note")
    }
}

// The whole screen of the X display, by ImageMagick's import.
func screenshot(name: String? = nil) {
    let file = name ?? "Screenshot_" + timestamp() + ".png"
    _run("/usr/bin/import", ["-window", "root", _absolutePath(file)])
    notification(title: "Screenshot", body: file)
}

// The network the wireless device is connected to, from NetworkManager.
func currentWiFi() -> String? {
    guard let nmcli = _program("nmcli") else { return nil }
    let result = _run(nmcli, ["-t", "-f", "active,ssid", "dev", "wifi"])
    for line in result.output.components(separatedBy: "\n") where line.hasPrefix("yes:") {
        let name = String(line.dropFirst(4)).replacingOccurrences(of: "\\:", with: ":")
        return name.isEmpty ? nil : name
    }
    return nil
}

// The first global IPv4 address.
func ipAddress() -> String? {
    let result = _run("/usr/bin/ip", ["-4", "-o", "addr", "show", "scope", "global"])
    guard let line = result.output.components(separatedBy: "\n").first else { return nil }
    let pieces = line.split(separator: " ").map(String.init)
    guard let index = pieces.firstIndex(of: "inet"), index + 1 < pieces.count else { return nil }
    let address = pieces[index + 1].components(separatedBy: "/")[0]
    return address.isEmpty ? nil : address
}

// Empties the desktop's trash.
func emptyTrash() {
    _run("/usr/bin/gio", ["trash", "--empty"])
    notification(title: "Trash Emptied", body: "All items removed")
}

// MARK: Clipboard

func copyToClipboard(_ text: String) {
    // xclip stays behind to serve the selection: its output goes nowhere.
    _run("/usr/bin/xclip", ["-selection", "clipboard", "-in"], input: text, output: false)
    print("Copied to clipboard")
}

func pasteFromClipboard() -> String? {
    let result = _run("/usr/bin/xclip", ["-selection", "clipboard", "-out"])
    return result.status == 0 ? result.output : nil
}

// MARK: Open Apps/URLs

func openURL(_ text: String) {
    guard let url = URL(string: text), url.scheme != nil else { return }
    _start("/usr/bin/xdg-open", [text])
    print("Opened: " + text)
}

func openFile(_ path: String) {
    _start("/usr/bin/xdg-open", [_absolutePath(path)])
    print("Opened: " + path)
}

// The application's desktop entry, found by its file name or its Name.
func _desktopEntry(named name: String) -> String? {
    let environment = ProcessInfo.processInfo.environment
    var folders = [(environment["XDG_DATA_HOME"] ?? (homePath + "/.local/share")) + "/applications"]
    for folder in (environment["XDG_DATA_DIRS"] ?? "/usr/local/share:/usr/share").split(separator: ":") {
        folders.append(String(folder) + "/applications")
    }
    let wanted = name.lowercased()
    for folder in folders {
        let direct = folder + "/" + name + ".desktop"
        if FileManager.default.fileExists(atPath: direct) {
            return direct
        }
        guard let entries = try? FileManager.default.contentsOfDirectory(atPath: folder) else { continue }
        for entry in entries.sorted() where entry.hasSuffix(".desktop") {
            guard let text = try? String(contentsOfFile: folder + "/" + entry, encoding: .utf8) else { continue }
            for line in text.components(separatedBy: "\n") where line.hasPrefix("Name=") {
                if String(line.dropFirst(5)).lowercased() == wanted {
                    return folder + "/" + entry
                }
                break
            }
        }
    }
    return nil
}

func openApp(_ name: String) {
    if let entry = _desktopEntry(named: name) {
        _start("/usr/bin/gio", ["launch", entry])
    } else if !name.contains("/"), let program = _program(name) ?? _program(name.lowercased()) {
        _start(program, [])
    }
    print("Opening: " + name)
}

// The item selected in the file manager, else its folder opened.
func revealInFinder(_ path: String) {
    let absolute = _absolutePath(path)
    var uri = URL(fileURLWithPath: absolute).absoluteString
    uri = uri.replacingOccurrences(of: "'", with: "%27").replacingOccurrences(of: "\\", with: "%5C")
    let result = _run("/usr/bin/gdbus", ["call", "--session", "--dest", "org.freedesktop.FileManager1",
                                         "--object-path", "/org/freedesktop/FileManager1",
                                         "--method", "org.freedesktop.FileManager1.ShowItems", "['" + uri + "']", ""])
    if result.status != 0 {
        _start("/usr/bin/xdg-open", [(absolute as NSString).deletingLastPathComponent])
    }
}
// MARK: - File Organization

// MARK: String Path Extensions

extension String {
    var lastPathComponent: String { return (self as NSString).lastPathComponent }
    var pathExtension: String { return (self as NSString).pathExtension }
    var deletingLastPathComponent: String { return (self as NSString).deletingLastPathComponent }
    var deletingPathExtension: String { return (self as NSString).deletingPathExtension }
    var standardizedPath: String { return (self as NSString).standardizingPath }
    var expandingTildeInPath: String { return (self as NSString).expandingTildeInPath }

    func appendingPathComponent(_ component: String) -> String {
        return (self as NSString).appendingPathComponent(component)
    }

    func escapingQuotes() -> String {
        return replacingOccurrences(of: "\"", with: "\\\"")
    }
}

// What an entry is, without following a link: a link (to anything) is never
// a folder to enter, so walks neither loop nor leave the folder they walk.
func _isRealFolder(_ path: String) -> Bool {
    guard let attributes = try? FileManager.default.attributesOfItem(atPath: path) else { return false }
    return (attributes[.type] as? FileAttributeType) == .typeDirectory
}

func _isLink(_ path: String) -> Bool {
    guard let attributes = try? FileManager.default.attributesOfItem(atPath: path) else { return false }
    return (attributes[.type] as? FileAttributeType) == .typeSymbolicLink
}

func _isLinkToFolder(_ path: String) -> Bool {
    var isFolder: ObjCBool = false
    return _isLink(path) && FileManager.default.fileExists(atPath: path, isDirectory: &isFolder) && isFolder.boolValue
}

// The files of a folder in listing order (links to files included, links to
// folders left out), with those of its subfolders when recursive; folders
// whose names start with "." are entered only when asked.
func _walkFiles(_ folder: String, recursive: Bool, enterHidden: Bool, keep: (String) -> Bool = { _ in true }) -> [String] {
    guard let names = try? FileManager.default.contentsOfDirectory(atPath: folder) else { return [] }
    var found: [String] = []
    for name in names {
        let path = folder + "/" + name
        if _isRealFolder(path) {
            if recursive && (enterHidden || !name.hasPrefix(".")) {
                found += _walkFiles(path, recursive: true, enterHidden: enterHidden, keep: keep)
            }
        } else if !_isLinkToFolder(path) && keep(name) {
            found.append(path)
        }
    }
    return found
}

// Every file below the folder.
func _filesBelow(_ folder: String) -> [String] {
    return _walkFiles(folder, recursive: true, enterHidden: true)
}

func _nameMatches(_ name: String, _ pattern: String) -> Bool {
    let lowerName = name.lowercased()
    let lowerPattern = pattern.lowercased()
    if pattern == "*" {
        return true
    }
    if pattern.hasPrefix("*.") {
        return (name as NSString).pathExtension.lowercased() == String(lowerPattern.dropFirst(2))
    }
    if pattern.hasSuffix("*") {
        return lowerName.hasPrefix(String(lowerPattern.dropLast()))
    }
    if pattern.hasPrefix("*") {
        return lowerName.hasSuffix(String(lowerPattern.dropFirst()))
    }
    return lowerName.contains(lowerPattern)
}

func findFiles(matching pattern: String, in directory: String? = nil, recursive: Bool = false) -> [String] {
    return _walkFiles(directory ?? FileManager.default.currentDirectoryPath, recursive: recursive, enterHidden: false) {
        _nameMatches($0, pattern)
    }
}

// Moves or copies each non-recursive match into the destination under its
// own name; done and failed are the words of the lines it prints.
func _transferFiles(_ pattern: String, _ source: String?, _ destination: String, done: String, failed: String,
                    _ transfer: (String, String) throws -> Void) -> Int {
    let files = findFiles(matching: pattern, in: source)
    try? FileManager.default.createDirectory(atPath: destination, withIntermediateDirectories: true)
    var count = 0
    for file in files {
        let name = (file as NSString).lastPathComponent
        do {
            try transfer(file, destination + "/" + name)
            print(done + ": " + name)
            count += 1
        } catch {
            print("Failed to " + failed + ": " + name)
        }
    }
    return count
}

@discardableResult
func moveFiles(matching pattern: String, from source: String? = nil, to destination: String) -> Int {
    let count = _transferFiles(pattern, source, destination, done: "Moved", failed: "move") {
        try FileManager.default.moveItem(atPath: $0, toPath: $1)
    }
    notification(title: "Files Moved", body: "Moved \(count) files to " + destination)
    return count
}

@discardableResult
func copyFiles(matching pattern: String, from source: String? = nil, to destination: String) -> Int {
    let count = _transferFiles(pattern, source, destination, done: "Copied", failed: "copy") {
        try FileManager.default.copyItem(atPath: $0, toPath: $1)
    }
    notification(title: "Files Copied", body: "Copied \(count) files to " + destination)
    return count
}

@discardableResult
func deleteFiles(matching pattern: String, in directory: String? = nil) -> Int {
    var count = 0
    for file in findFiles(matching: pattern, in: directory) {
        do {
            try FileManager.default.removeItem(atPath: file)
            print("Deleted: " + (file as NSString).lastPathComponent)
            count += 1
        } catch {
            print("Failed to delete: " + file)
        }
    }
    notification(title: "Files Deleted", body: "Deleted \(count) files")
    return count
}

@discardableResult
func renameFiles(matching pattern: String, in directory: String? = nil, replacing: String, with replacement: String) -> Int {
    var count = 0
    for file in findFiles(matching: pattern, in: directory) {
        let oldName = (file as NSString).lastPathComponent
        let newName = oldName.replacingOccurrences(of: replacing, with: replacement)
        guard newName != oldName else { continue }
        let folder = (file as NSString).deletingLastPathComponent
        do {
            try FileManager.default.moveItem(atPath: file, toPath: folder + "/" + newName)
            print("Renamed: " + oldName + " -> " + newName)
            count += 1
        } catch {
            print("Failed to rename: " + oldName)
        }
    }
    notification(title: "Files Renamed", body: "Renamed \(count) files")
    return count
}

func organizeByExtension(in directory: String? = nil) {
    let folder = directory ?? FileManager.default.currentDirectoryPath
    guard let names = try? FileManager.default.contentsOfDirectory(atPath: folder) else {
        print("Cannot read directory")
        return
    }
    var count = 0
    for name in names where !name.hasPrefix(".") {
        let path = folder + "/" + name
        let ext = (name as NSString).pathExtension
        guard !ext.isEmpty, !_isRealFolder(path), !_isLinkToFolder(path) else { continue }
        let target = folder + "/" + ext.uppercased()
        do {
            try FileManager.default.createDirectory(atPath: target, withIntermediateDirectories: true)
            try FileManager.default.moveItem(atPath: path, toPath: target + "/" + name)
            count += 1
        } catch {
            continue
        }
    }
    notification(title: "Organized", body: "Moved \(count) files into extension folders")
}

func organizeByDate(in directory: String? = nil) {
    let folder = directory ?? FileManager.default.currentDirectoryPath
    guard let names = try? FileManager.default.contentsOfDirectory(atPath: folder) else {
        print("Cannot read directory")
        return
    }
    let formatter = DateFormatter()
    formatter.dateFormat = "yyyy/MM"
    var count = 0
    for name in names where !name.hasPrefix(".") {
        let path = folder + "/" + name
        let ext = (name as NSString).pathExtension
        guard !ext.isEmpty, !_isRealFolder(path), !_isLinkToFolder(path),
              let attributes = try? FileManager.default.attributesOfItem(atPath: path),
              let modified = attributes[.modificationDate] as? Date else { continue }
        let target = folder + "/" + formatter.string(from: modified)
        do {
            try FileManager.default.createDirectory(atPath: target, withIntermediateDirectories: true)
            try FileManager.default.moveItem(atPath: path, toPath: target + "/" + name)
            count += 1
        } catch {
            continue
        }
    }
    notification(title: "Organized by Date", body: "Moved \(count) files into date folders")
}

// MARK: Archive/Zip

@discardableResult
func createZip(files: [String], output: String) -> Bool {
    let result = _run("/usr/bin/zip", ["-r", _operand(output)] + files.map { _operand($0) })
    if result.status == 0 {
        notification(title: "Zip Created", body: output)
        return true
    }
    print("Failed to create zip")
    return false
}

@discardableResult
func extractZip(file: String, to destination: String? = nil) -> Bool {
    var arguments = ["-o", _operand(file)]
    if let destination = destination {
        arguments += ["-d", _operand(destination)]
    }
    if _run("/usr/bin/unzip", arguments).status == 0 {
        notification(title: "Extracted", body: file)
        return true
    }
    print("Failed to extract zip")
    return false
}

// MARK: Text Processing

func searchInFiles(query: String, in directory: String? = nil, extensions: [String]? = nil) -> [(file: String, line: Int, content: String)] {
    let folder = directory ?? FileManager.default.currentDirectoryPath
    let wanted = extensions?.map { $0.lowercased() }
    var results: [(file: String, line: Int, content: String)] = []
    for path in findFiles(matching: "*", in: folder, recursive: true) {
        if let wanted = wanted, !wanted.contains((path as NSString).pathExtension.lowercased()) {
            continue
        }
        guard let text = try? String(contentsOfFile: path, encoding: .utf8) else { continue }
        let relative = path.hasPrefix(folder + "/") ? String(path.dropFirst(folder.count + 1)) : path
        for (index, line) in text.components(separatedBy: "\n").enumerated()
            where line.range(of: query, options: .caseInsensitive) != nil {
            results.append((file: relative, line: index + 1, content: line.trimmingCharacters(in: .whitespaces)))
        }
    }
    return results
}

@discardableResult
func replaceInFile(file: String, search: String, replace: String) -> Int {
    guard let text = try? String(contentsOfFile: file, encoding: .utf8) else {
        print("Cannot read file: " + file)
        return 0
    }
    let count = text.components(separatedBy: search).count - 1
    do {
        try text.replacingOccurrences(of: search, with: replace).write(toFile: file, atomically: true, encoding: .utf8)
    } catch {
        print("Failed to write: " + file)
        return 0
    }
    print("Replaced \(count) occurrences in " + file)
    return count
}

func wordCount(file: String) -> (lines: Int, words: Int, chars: Int) {
    guard let text = try? String(contentsOfFile: file, encoding: .utf8) else { return (0, 0, 0) }
    let lines = text.components(separatedBy: "\n").count
    let words = text.components(separatedBy: .whitespacesAndNewlines).filter { !$0.isEmpty }.count
    return (lines, words, text.count)
}

// MARK: Visibility

// Linux has no hidden flag: a name starting with "." is hidden, and file
// managers also hide the names listed in the folder's ".hidden" file.
@discardableResult
func setHidden(_ path: String, hidden: Bool) -> Bool {
    let absolute = (path as NSString).expandingTildeInPath
    let name = (absolute as NSString).lastPathComponent
    let list = (absolute as NSString).deletingLastPathComponent + "/.hidden"
    var names = ((try? String(contentsOfFile: list, encoding: .utf8)) ?? "").components(separatedBy: "\n").filter { !$0.isEmpty }
    if hidden {
        if name.hasPrefix(".") || names.contains(name) {
            return true
        }
        names.append(name)
    } else {
        guard names.contains(name) else { return true }
        names.removeAll { $0 == name }
    }
    do {
        try (names.joined(separator: "\n") + (names.isEmpty ? "" : "\n")).write(toFile: list, atomically: true, encoding: .utf8)
        return true
    } catch {
        return false
    }
}

func isHidden(_ path: String) -> Bool {
    let absolute = (path as NSString).expandingTildeInPath
    guard FileManager.default.fileExists(atPath: absolute) || _isLink(absolute) else { return false }
    let name = (absolute as NSString).lastPathComponent
    if name.hasPrefix(".") {
        return true
    }
    let list = (absolute as NSString).deletingLastPathComponent + "/.hidden"
    let names = ((try? String(contentsOfFile: list, encoding: .utf8)) ?? "").components(separatedBy: "\n")
    return names.contains(name)
}
// MARK: - System Info

func systemInfo() -> [String: String] {
    var release = "Linux"
    if let text = try? String(contentsOfFile: "/etc/os-release", encoding: .utf8) {
        for line in text.components(separatedBy: "\n") where line.hasPrefix("PRETTY_NAME=") {
            release = String(line.dropFirst(12)).trimmingCharacters(in: CharacterSet(charactersIn: "\"'"))
        }
    }
    let info = ProcessInfo.processInfo
    return [
        "macOS": release,
        "hostname": info.hostName,
        "user": NSUserName(),
        "memory": String(format: "%.1f GB", Double(info.physicalMemory) / 1073741824),
        "cpuCores": String(info.processorCount),
    ]
}

func diskSpace(path: String? = nil) -> (total: String, free: String, used: String) {
    let folder = path ?? FileManager.default.currentDirectoryPath
    guard let attributes = try? FileManager.default.attributesOfFileSystem(forPath: folder),
          let total = (attributes[.systemSize] as? NSNumber)?.doubleValue,
          let free = (attributes[.systemFreeSize] as? NSNumber)?.doubleValue else {
        return ("?", "?", "?")
    }
    let gigabytes = { (bytes: Double) in String(format: "%.1f GB", bytes / 1073741824) }
    return (gigabytes(total), gigabytes(free), gigabytes(total - free))
}

func _fileSize(_ path: String) -> Int64 {
    guard let attributes = try? FileManager.default.attributesOfItem(atPath: path) else { return 0 }
    return (attributes[.size] as? NSNumber)?.int64Value ?? 0
}

func folderSize(path: String) -> String {
    let total = _filesBelow(path).reduce(Int64(0)) { $0 + _fileSize($1) }
    if total < 1024 {
        return "\(total) B"
    }
    if total < 1048576 {
        return String(format: "%.1f KB", Double(total) / 1024)
    }
    if total < 1073741824 {
        return String(format: "%.1f MB", Double(total) / 1048576)
    }
    return String(format: "%.2f GB", Double(total) / 1073741824)
}

// MARK: Hash/Checksum

func fileHash(_ path: String, algorithm: String = "sha256") -> String? {
    let tool = algorithm == "md5" ? "/usr/bin/md5sum" : "/usr/bin/sha256sum"
    let result = _run(tool, [_operand(path)])
    guard result.status >= 0 else { return nil }
    var word = result.output.components(separatedBy: " ").first ?? ""
    // A name with a backslash or a line break marks its line with one.
    if word.hasPrefix("\\") {
        word.removeFirst()
    }
    return word.trimmingCharacters(in: .whitespacesAndNewlines)
}

// MARK: Encoding/Decoding

func base64Encode(_ text: String) -> String {
    return Data(text.utf8).base64EncodedString()
}

func base64Decode(_ text: String) -> String? {
    guard let data = Data(base64Encoded: text) else { return nil }
    return String(data: data, encoding: .utf8)
}

func urlEncode(_ text: String) -> String {
    return text.addingPercentEncoding(withAllowedCharacters: .urlQueryAllowed) ?? text
}

func urlDecode(_ text: String) -> String {
    return text.removingPercentEncoding ?? text
}

// MARK: JSON Helpers

func readJSON(file: String) -> Any? {
    guard let data = FileManager.default.contents(atPath: file) else {
        print("Cannot read file: " + file)
        return nil
    }
    return try? JSONSerialization.jsonObject(with: data, options: [.fragmentsAllowed])
}

@discardableResult
func writeJSON(_ object: Any, to file: String, prettyPrint: Bool = true) -> Bool {
    guard JSONSerialization.isValidJSONObject(object),
          let data = try? JSONSerialization.data(withJSONObject: object, options: prettyPrint ? [.prettyPrinted, .sortedKeys] : []) else {
        print("Cannot serialize JSON")
        return false
    }
    do {
        try data.write(to: URL(fileURLWithPath: file))
        print("Written: " + file)
        return true
    } catch {
        print("Failed to write: " + file)
        return false
    }
}

// MARK: Advanced File Operations

func duplicateFile(_ path: String, newName: String? = nil) -> String? {
    let folder = (path as NSString).deletingLastPathComponent
    let name = (path as NSString).lastPathComponent
    let base = (name as NSString).deletingPathExtension
    let ext = (name as NSString).pathExtension
    let copyName = newName ?? (ext.isEmpty ? base + "_copy" : base + "_copy." + ext)
    let destination = folder.isEmpty ? copyName : folder + "/" + copyName
    do {
        try FileManager.default.copyItem(atPath: path, toPath: destination)
        return destination
    } catch {
        print("Failed to duplicate: \(error)")
        return nil
    }
}

@discardableResult
func compareFiles(_ first: String, _ second: String) -> Bool {
    guard let a = FileManager.default.contents(atPath: first), let b = FileManager.default.contents(atPath: second) else {
        return false
    }
    return a == b
}

func getFileInfo(_ path: String) -> [String: Any]? {
    guard let attributes = try? FileManager.default.attributesOfItem(atPath: path) else { return nil }
    let size = (attributes[.size] as? NSNumber)?.int64Value ?? 0
    return [
        "size": size,
        "created": attributes[.creationDate] as? Date ?? Date(),
        "modified": attributes[.modificationDate] as? Date ?? Date(),
        "type": (attributes[.type] as? FileAttributeType)?.rawValue ?? "unknown",
        "sizeFormatted": formatBytes(size),
    ]
}

func getFileSize(_ path: String) -> Int64 {
    return _fileSize(path)
}

func formatBytes(_ bytes: Int64) -> String {
    if bytes < 1024 {
        return "\(bytes) B"
    }
    if bytes < 1048576 {
        return String(format: "%.1f KB", Double(bytes) / 1024)
    }
    return String(format: "%.1f MB", Double(bytes) / 1048576)
}

@discardableResult
func cleanEmptyFolders(in directory: String) -> Int {
    func clean(_ folder: String) -> Int {
        guard let names = try? FileManager.default.contentsOfDirectory(atPath: folder) else { return 0 }
        var removed = 0
        for name in names {
            let path = folder + "/" + name
            guard _isRealFolder(path) else { continue }
            removed += clean(path)
            if let rest = try? FileManager.default.contentsOfDirectory(atPath: path), rest.isEmpty,
               (try? FileManager.default.removeItem(atPath: path)) != nil {
                removed += 1
            }
        }
        return removed
    }
    let count = clean(directory)
    notification(title: "Cleanup", body: "Removed \(count) empty folders")
    return count
}

func countFiles(in directory: String, recursive: Bool = false) -> (files: Int, folders: Int, totalSize: Int64) {
    var files = 0
    var folders = 0
    var size: Int64 = 0
    func visit(_ folder: String) {
        guard let names = try? FileManager.default.contentsOfDirectory(atPath: folder) else { return }
        for name in names where !name.hasPrefix(".") {
            let path = folder + "/" + name
            if _isRealFolder(path) {
                folders += 1
                if recursive {
                    visit(path)
                }
            } else {
                files += 1
                size += _fileSize(path)
            }
        }
    }
    visit(directory)
    return (files, folders, size)
}

func findDuplicates(in directory: String) -> [[String]] {
    var groups: [String: [String]] = [:]
    for path in _filesBelow(directory) {
        if let hash = fileHash(path) {
            groups[hash, default: []].append(path)
        }
    }
    return groups.values.filter { $0.count > 1 }
}

func touchFile(_ path: String) {
    if FileManager.default.fileExists(atPath: path) {
        try? FileManager.default.setAttributes([.modificationDate: Date()], ofItemAtPath: path)
    } else {
        FileManager.default.createFile(atPath: path, contents: Data())
    }
}

@discardableResult
func createSymlink(from source: String, to destination: String) -> Bool {
    do {
        try FileManager.default.createSymbolicLink(atPath: destination, withDestinationPath: source)
        return true
    } catch {
        print("Failed to create symlink: \(error)")
        return false
    }
}

func findLargestFiles(in directory: String, count: Int = 10) -> [(path: String, size: Int64)] {
    let sized = _filesBelow(directory).map { (path: $0, size: _fileSize($0)) }
    return Array(sized.sorted { $0.size > $1.size }.prefix(count))
}

func findRecentFiles(in directory: String, days: Int) -> [String] {
    let cutoff = Date().addingTimeInterval(-Double(days) * 86400)
    return _filesBelow(directory).filter {
        guard let attributes = try? FileManager.default.attributesOfItem(atPath: $0),
              let modified = attributes[.modificationDate] as? Date else { return false }
        return modified > cutoff
    }
}

// Links are moved as they are, never entered.
@discardableResult
func flattenFolder(_ directory: String) -> Int {
    var count = 0
    func flatten(_ folder: String) {
        guard let names = try? FileManager.default.contentsOfDirectory(atPath: folder) else { return }
        for name in names {
            let path = folder + "/" + name
            if _isRealFolder(path) {
                if !name.hasPrefix(".") {
                    flatten(path)
                    if let rest = try? FileManager.default.contentsOfDirectory(atPath: path), rest.isEmpty {
                        try? FileManager.default.removeItem(atPath: path)
                    }
                }
            } else if folder != directory {
                let target = directory + "/" + name
                if !FileManager.default.fileExists(atPath: target) && !_isLink(target),
                   (try? FileManager.default.moveItem(atPath: path, toPath: target)) != nil {
                    count += 1
                }
            }
        }
    }
    flatten(directory)
    notification(title: "Flattened", body: "Moved \(count) files")
    return count
}

@discardableResult
func compressFolder(_ path: String, output: String? = nil) -> Bool {
    let absolute = _absolutePath(path)
    let archive = _absolutePath(output ?? path + ".tar.gz")
    let parent = (absolute as NSString).deletingLastPathComponent
    let name = (absolute as NSString).lastPathComponent
    _run("/bin/tar", ["-czf", archive, "-C", parent, "--", name])
    if FileManager.default.fileExists(atPath: archive) {
        notification(title: "Compressed", body: (archive as NSString).lastPathComponent)
        return true
    }
    return false
}

func codeLinesCount(in directory: String, extensions: [String] = ["swift", "ts", "js", "py", "go", "rs"]) -> (files: Int, lines: Int, blank: Int, code: Int) {
    let wanted = extensions.map { $0.lowercased() }
    var files = 0
    var lines = 0
    var blank = 0
    for path in _filesBelow(directory) where wanted.contains((path as NSString).pathExtension.lowercased()) {
        guard let text = try? String(contentsOfFile: path, encoding: .utf8) else { continue }
        files += 1
        for line in text.components(separatedBy: "\n") {
            lines += 1
            if line.trimmingCharacters(in: .whitespaces).isEmpty {
                blank += 1
            }
        }
    }
    return (files, lines, blank, lines - blank)
}

func splitFile(_ path: String, chunkSize: Int = 10000000) -> [String] {
    guard let data = FileManager.default.contents(atPath: path), chunkSize > 0 else { return [] }
    let base = (path as NSString).deletingPathExtension
    let ext = (path as NSString).pathExtension
    var parts: [String] = []
    var offset = 0
    var index = 1
    while offset < data.count {
        let end = min(offset + chunkSize, data.count)
        let part = base + "_part\(index)" + (ext.isEmpty ? "" : "." + ext)
        if (try? data.subdata(in: offset..<end).write(to: URL(fileURLWithPath: part))) != nil {
            parts.append(part)
        }
        offset = end
        index += 1
    }
    notification(title: "File Split", body: "\(parts.count) parts")
    return parts
}

@discardableResult
func mergeFiles(_ files: [String], output: String) -> Bool {
    var merged = Data()
    for file in files {
        if let data = FileManager.default.contents(atPath: file) {
            merged.append(data)
        }
    }
    do {
        try merged.write(to: URL(fileURLWithPath: output))
    } catch {
        return false
    }
    notification(title: "Files Merged", body: "\(files.count) files -> " + (output as NSString).lastPathComponent)
    return true
}
// MARK: - Image Helpers

// On ImageMagick 6. It gets absolute paths only, so no name is read as an option or
// a coder prefix ("msl:x", "-x"); "PNG32:" writes 8-bit RGBA.


func findTool(_ name: String) -> String? {
    for folder in ["/usr/local/bin/", "/usr/bin/", "/bin/"] where FileManager.default.isExecutableFile(atPath: folder + name) {
        return folder + name
    }
    return nil
}

@discardableResult
func convertWithTool(tool: String, args: [String], input: String, output: String) -> Bool {
    if _run(tool, args).status == 0 {
        print("Converted: " + input + " -> " + output)
        return true
    }
    return false
}

// The image's width and height, nil when ImageMagick cannot read it.
func _imageSize(_ path: String) -> (width: Int, height: Int)? {
    guard let identify = findTool("identify") else { return nil }
    let result = _run(identify, ["-format", "%w %h", _absolutePath(path) + "[0]"])
    let pieces = result.output.split(separator: " ").compactMap { Int($0) }
    guard result.status == 0, pieces.count == 2 else { return nil }
    return (pieces[0], pieces[1])
}

// JPEG with that quality for .jpg and .jpeg, else 8-bit RGBA PNG.
func _imageTarget(_ output: String, jpegQuality: Int) -> [String] {
    let ext = (output as NSString).pathExtension.lowercased()
    if ext == "jpg" || ext == "jpeg" {
        return ["-quality", String(jpegQuality), "JPG:" + _absolutePath(output)]
    }
    return ["PNG32:" + _absolutePath(output)]
}

@discardableResult
func _magick(_ arguments: [String]) -> Bool {
    guard let convert = findTool("magick") ?? findTool("convert") else { return false }
    return _run(convert, arguments).status == 0
}

@discardableResult
func convertImage(input: String, output: String, quality: Int = 80) -> Bool {
    guard _imageSize(input) != nil else {
        print("Failed to load image: " + input)
        return false
    }
    let source = _absolutePath(input) + "[0]"
    let target = _absolutePath(output)
    let ext = (output as NSString).pathExtension.lowercased()
    let native: [String: String] = ["jpg": "JPG", "jpeg": "JPG", "png": "PNG32", "heif": "HEIC", "heic": "HEIC",
                                    "tiff": "TIFF", "tif": "TIFF", "gif": "GIF", "bmp": "BMP"]
    if let coder = native[ext] {
        let folder = (target as NSString).deletingLastPathComponent
        guard FileManager.default.isWritableFile(atPath: folder) else {
            print("Failed to create output: " + output)
            return false
        }
        if _magick([source, "-quality", String(quality), coder + ":" + target]) {
            print("Converted: " + input + " -> " + output)
            return true
        }
        print("Failed to write: " + output)
        return false
    }
    let temporary = NSTemporaryDirectory() + "/" + UUID().uuidString + ".png"
    defer { try? FileManager.default.removeItem(atPath: temporary) }
    guard _magick([source, "PNG32:" + temporary]) else {
        print("Failed to write temp file")
        return false
    }
    switch ext {
    case "webp":
        if let cwebp = findTool("cwebp"),
           convertWithTool(tool: cwebp, args: ["-q", String(quality), temporary, "-o", target], input: input, output: output) {
            return true
        }
        if _magick([temporary, "-quality", String(quality), "WEBP:" + target]) {
            print("Converted: " + input + " -> " + output)
            return true
        }
        print("WebP requires 'cwebp'. Install with: sudo apt install webp")
        return false
    case "avif":
        let quantizer = String(min(63, max(0, 63 - quality * 63 / 100)))
        if let avifenc = findTool("avifenc"),
           convertWithTool(tool: avifenc, args: ["--min", quantizer, "--max", quantizer, temporary, target], input: input, output: output) {
            return true
        }
        if _magick([temporary, "-quality", String(quality), "AVIF:" + target]) {
            print("Converted: " + input + " -> " + output)
            return true
        }
        print("AVIF requires 'avifenc'. Install with: sudo apt install libavif-bin")
        return false
    default:
        if _magick([source, "-quality", String(quality), target]) {
            print("Converted: " + input + " -> " + output)
            return true
        }
        print("Format '" + ext + "' not supported. Supported: jpg, png, gif, heic, webp, avif, tiff, bmp")
        return false
    }
}

func convertImages(in directory: String, to format: String, quality: Int = 80) {
    guard let names = try? FileManager.default.contentsOfDirectory(atPath: directory) else {
        print("Cannot read directory: " + directory)
        return
    }
    let formats = ["jpg", "jpeg", "png", "heif", "heic", "webp", "avif", "tiff", "tif"]
    var count = 0
    for name in names {
        let ext = (name as NSString).pathExtension.lowercased()
        guard formats.contains(ext), ext != format.lowercased() else { continue }
        let output = directory + "/" + (name as NSString).deletingPathExtension + "." + format
        if convertImage(input: directory + "/" + name, output: output, quality: quality) {
            count += 1
        }
    }
    notification(title: "Image Conversion", body: "Converted \(count) images to " + format)
}

@discardableResult
func resizeImage(input: String, output: String, width: Int, height: Int) -> Bool {
    guard _imageSize(input) != nil else {
        print("Cannot load: " + input)
        return false
    }
    let arguments = [_absolutePath(input) + "[0]", "-resize", "\(width)x\(height)!"] + _imageTarget(output, jpegQuality: 85)
    guard _magick(arguments) else { return false }
    notification(title: "Image Resized", body: "\(width)x\(height)")
    return true
}

@discardableResult
func createThumbnail(input: String, output: String, maxSize: Int = 256) -> Bool {
    guard let size = _imageSize(input), size.width > 0, size.height > 0 else {
        print("Cannot load: " + input)
        return false
    }
    let scale = min(Double(maxSize) / Double(size.width), Double(maxSize) / Double(size.height))
    return resizeImage(input: input, output: output, width: Int(Double(size.width) * scale),
                       height: Int(Double(size.height) * scale))
}

// Positive angles turn counter-clockwise; ImageMagick turns clockwise.
@discardableResult
func rotateImage(input: String, output: String, degrees: Double) -> Bool {
    guard _magick([_absolutePath(input) + "[0]", "-background", "none", "-rotate", String(-degrees),
                   "PNG32:" + _absolutePath(output)]) else { return false }
    notification(title: "Image Rotated", body: "\(Int(degrees))°")
    return true
}

@discardableResult
func cropImage(input: String, output: String, x: Int, y: Int, width: Int, height: Int) -> Bool {
    guard _magick([_absolutePath(input) + "[0]", "-crop", "\(width)x\(height)+\(x)+\(y)", "+repage",
                   "PNG32:" + _absolutePath(output)]) else { return false }
    notification(title: "Image Cropped", body: "\(width)x\(height)")
    return true
}

// grayscale/mono: saturation lowered by the intensity; sepia: -sepia-tone at
// 80 % × intensity; blur: Gaussian blur of radius intensity × 10; sharpen:
// an unsharp mask of amount intensity; invert: -negate of the colours;
// vibrance: saturation raised by 50 % × intensity.
@discardableResult
func applyFilter(input: String, output: String, filter: String, intensity: Double = 1.0) -> Bool {
    let operation: [String]
    switch filter.lowercased() {
    case "grayscale", "mono":
        operation = ["-modulate", String(format: "100,%.0f", max(0, 100 * (1 - intensity)))]
    case "sepia":
        operation = ["-sepia-tone", String(format: "%.0f%%", 80 * intensity)]
    case "blur":
        operation = ["-gaussian-blur", String(format: "0x%.2f", intensity * 10)]
    case "sharpen":
        operation = ["-unsharp", String(format: "0x1+%.2f+0", intensity)]
    case "invert":
        operation = ["-channel", "RGB", "-negate", "+channel"]
    case "vibrance":
        operation = ["-modulate", String(format: "100,%.0f", 100 + 50 * intensity)]
    default:
        print("Unknown filter: " + filter)
        return false
    }
    guard _magick([_absolutePath(input) + "[0]"] + operation + ["PNG32:" + _absolutePath(output)]) else { return false }
    notification(title: "Filter Applied", body: filter)
    return true
}

struct ImageInfo {
    let width: Int
    let height: Int
    let size: Int64
    let sizeFormatted: String
    let format: String
    let path: String
}

func imageInfo(path: String) -> ImageInfo? {
    guard let size = _imageSize(path) else { return nil }
    let attributes = try? FileManager.default.attributesOfItem(atPath: path)
    let bytes = (attributes?[.size] as? NSNumber)?.int64Value ?? 0
    return ImageInfo(width: size.width, height: size.height, size: bytes, sizeFormatted: formatBytes(bytes),
                     format: (path as NSString).pathExtension.uppercased(), path: path)
}

func batchResize(in directory: String, width: Int, height: Int, outputDir: String? = nil) {
    let target = outputDir ?? directory + "/resized"
    try? FileManager.default.createDirectory(atPath: target, withIntermediateDirectories: true)
    let formats = ["jpg", "jpeg", "png", "heic", "heif", "webp"]
    var count = 0
    for file in findFiles(matching: "*", in: directory) where formats.contains((file as NSString).pathExtension.lowercased()) {
        if resizeImage(input: file, output: target + "/" + (file as NSString).lastPathComponent, width: width, height: height) {
            count += 1
        }
    }
    notification(title: "Batch Resize", body: "Resized \(count) images")
}

// MARK: Background Removal

@discardableResult
func removeBackground(input: String, output: String) -> Bool {
    print("Background removal is not available on Linux")
    return false
}

// MARK: Watermark

// Text for -annotate: a leading "@" would name a file to read, "%" starts an
// escape and "\" a sequence, so all three are written literally.
func _annotationText(_ text: String) -> String {
    var escaped = text.replacingOccurrences(of: "\\", with: "\\\\").replacingOccurrences(of: "%", with: "%%")
    if escaped.hasPrefix("@") {
        escaped = "\\" + escaped
    }
    return escaped
}

@discardableResult
func addWatermark(input: String, output: String, text: String, position: String = "bottomRight", fontSize: Double = 24, opacity: Double = 0.5) -> Bool {
    guard _imageSize(input) != nil else {
        print("Cannot load image: " + input)
        return false
    }
    let gravity: String
    switch position.lowercased() {
    case "topleft": gravity = "NorthWest"
    case "topright": gravity = "NorthEast"
    case "bottomleft": gravity = "SouthWest"
    case "center": gravity = "Center"
    default: gravity = "SouthEast"
    }
    let offset = gravity == "Center" ? "+0+0" : "+20+20"
    let arguments = [_absolutePath(input) + "[0]", "-gravity", gravity, "-font", "DejaVu-Sans-Bold",
                     "-pointsize", String(format: "%.1f", fontSize),
                     "-stroke", String(format: "rgba(0,0,0,%.3f)", opacity / 2), "-strokewidth", "2",
                     "-fill", String(format: "rgba(255,255,255,%.3f)", opacity),
                     "-annotate", offset, _annotationText(text)] + _imageTarget(output, jpegQuality: 90)
    guard _magick(arguments) else { return false }
    notification(title: "Watermark Added", body: text)
    return true
}

// MARK: Combine Images

@discardableResult
func combineImages(images: [String], output: String, horizontal: Bool = true, spacing: Int = 0) -> Bool {
    let loadable = images.filter { _imageSize($0) != nil }
    guard !loadable.isEmpty else {
        print("No images to combine")
        return false
    }
    var arguments = ["-background", "white", "-gravity", "center"]
    for (index, image) in loadable.enumerated() {
        if index > 0 && spacing > 0 {
            arguments += ["-size", horizontal ? "\(spacing)x1" : "1x\(spacing)", "xc:white"]
        }
        arguments.append(_absolutePath(image) + "[0]")
    }
    arguments += [horizontal ? "+append" : "-append", "-alpha", "off"] + _imageTarget(output, jpegQuality: 90)
    guard _magick(arguments) else { return false }
    notification(title: "Images Combined", body: "\(loadable.count) images merged")
    return true
}

// MARK: Flip Image

@discardableResult
func flipImage(input: String, output: String, horizontal: Bool = true) -> Bool {
    guard _magick([_absolutePath(input) + "[0]", horizontal ? "-flop" : "-flip", "PNG32:" + _absolutePath(output)]) else {
        return false
    }
    notification(title: "Image Flipped", body: horizontal ? "Horizontal" : "Vertical")
    return true
}
// MARK: - PDF Operations
// On poppler-utils and img2pdf; text PDFs by pemrox-script-tool.

func _pdfPageCount(_ path: String) -> Int? {
    let result = _run("/usr/bin/pdfinfo", [_operand(path)])
    guard result.status == 0 else { return nil }
    for line in result.output.components(separatedBy: "\n") where line.hasPrefix("Pages:") {
        return Int(line.dropFirst(6).trimmingCharacters(in: .whitespaces))
    }
    return nil
}

func createPDF(from text: String, outputPath: String, title: String? = nil) {
    var arguments = ["pdf", _absolutePath(outputPath)]
    if let title = title {
        arguments.append(title)
    }
    if _run(_scriptTool(), arguments, input: text).status == 0 {
        print("✅ PDF successfully created at: " + outputPath)
    } else {
        print("❌ Failed to create PDF context at path: " + outputPath)
    }
}

@discardableResult
func mergePDFs(files: [String], output: String) -> Bool {
    var readable: [String] = []
    for file in files {
        if _pdfPageCount(file) != nil {
            readable.append(_absolutePath(file))
        } else {
            print("Cannot open: " + file)
        }
    }
    guard !readable.isEmpty, _run("/usr/bin/pdfunite", readable + [_absolutePath(output)]).status == 0,
          let pages = _pdfPageCount(_absolutePath(output)) else { return false }
    notification(title: "PDFs Merged", body: "\(pages) pages")
    return true
}

func pdfInfo(path: String) -> [String: Any]? {
    let result = _run("/usr/bin/pdfinfo", [_operand(path)])
    if result.status != 0 {
        // A document that needs its password is encrypted and locked.
        if result.output.contains("Incorrect password") {
            return ["pageCount": 0, "isEncrypted": true, "isLocked": true]
        }
        return nil
    }
    var pages = 0
    var encrypted = false
    for line in result.output.components(separatedBy: "\n") {
        if line.hasPrefix("Pages:") {
            pages = Int(line.dropFirst(6).trimmingCharacters(in: .whitespaces)) ?? 0
        } else if line.hasPrefix("Encrypted:") {
            encrypted = line.dropFirst(10).trimmingCharacters(in: .whitespaces).hasPrefix("yes")
        }
    }
    return ["pageCount": pages, "isEncrypted": encrypted, "isLocked": false]
}

func extractTextFromPDF(path: String) -> String? {
    let result = _run("/usr/bin/pdftotext", ["-enc", "UTF-8", _operand(path), "-"])
    return result.status == 0 ? result.output : nil
}

@discardableResult
func splitPDF(path: String, pages: [Int], output: String) -> Bool {
    guard let count = _pdfPageCount(path) else { return false }
    let folder = NSTemporaryDirectory() + "/" + UUID().uuidString
    guard (try? FileManager.default.createDirectory(atPath: folder, withIntermediateDirectories: true)) != nil else { return false }
    defer { try? FileManager.default.removeItem(atPath: folder) }
    var parts: [String] = []
    for (index, page) in pages.enumerated() where page >= 1 && page <= count {
        let part = folder + "/part\(index).pdf"
        if _run("/usr/bin/pdfseparate", ["-f", String(page), "-l", String(page), _absolutePath(path), part]).status == 0 {
            parts.append(part)
        }
    }
    guard !parts.isEmpty else { return false }
    // pdfunite wants two files at least; one page is copied as it is.
    let written = parts.count == 1
        ? (try? FileManager.default.copyItem(atPath: parts[0], toPath: _absolutePath(output))) != nil
        : _run("/usr/bin/pdfunite", parts + [_absolutePath(output)]).status == 0
    guard written else { return false }
    notification(title: "PDF Split", body: "Extracted \(parts.count) pages")
    return true
}

func pdfToImages(path: String, outputDir: String, format: String = "png") {
    guard let count = _pdfPageCount(path) else {
        print("Cannot open PDF")
        return
    }
    try? FileManager.default.createDirectory(atPath: outputDir, withIntermediateDirectories: true)
    let jpeg = format.lowercased() == "jpg" || format.lowercased() == "jpeg"
    var converted = 0
    for page in 1...max(count, 1) where page <= count {
        let base = _absolutePath(outputDir) + "/page_\(page)"
        var arguments = ["-f", String(page), "-l", String(page), "-r", "72", "-singlefile"]
        arguments += jpeg ? ["-jpeg", "-jpegopt", "quality=90"] : ["-png"]
        guard _run("/usr/bin/pdftoppm", arguments + [_absolutePath(path), base]).status == 0 else { continue }
        let written = base + (jpeg ? ".jpg" : ".png")
        let wanted = base + "." + format
        if written != wanted {
            try? FileManager.default.removeItem(atPath: wanted)
            try? FileManager.default.moveItem(atPath: written, toPath: wanted)
        }
        converted += 1
    }
    notification(title: "PDF to Images", body: "Converted \(converted) pages")
}

// Every image ImageMagick reads, flattened on white into a PNG, one page each:
// img2pdf itself takes only a few formats and refuses some alpha channels.
@discardableResult
func imagesToPDF(images: [String], output: String) -> Bool {
    let folder = NSTemporaryDirectory() + "/" + UUID().uuidString
    guard (try? FileManager.default.createDirectory(atPath: folder, withIntermediateDirectories: true)) != nil else { return false }
    defer { try? FileManager.default.removeItem(atPath: folder) }
    let convert = _pdfTool("convert")
    var pages: [String] = []
    for (index, image) in images.enumerated() {
        let source = _absolutePath(image)
        guard let convert = convert else { break }
        let flat = folder + "/page\(index).png"
        if _run(convert, [source + "[0]", "-background", "white", "-alpha", "remove", "-alpha", "off", "PNG24:" + flat]).status == 0 {
            pages.append(flat)
        }
    }
    guard !pages.isEmpty, _run("/usr/bin/img2pdf", pages + ["-o", _absolutePath(output)]).status == 0 else { return false }
    notification(title: "Images to PDF", body: "\(pages.count) images combined")
    return true
}

func _pdfTool(_ name: String) -> String? {
    for folder in ["/usr/local/bin/", "/usr/bin/", "/bin/"] where FileManager.default.isExecutableFile(atPath: folder + name) {
        return folder + name
    }
    return nil
}
// MARK: - Browser Automation (Chrome-based browsers via the remote debugging protocol)

let _browserScripts: [String: String] = [
    "autoLogin": "(() => { const user = ['input[type=email]', 'input[name*=user]', 'input[name*=email]', 'input[name*=login]', 'input[id*=user]', 'input[id*=email]'].map(s => document.querySelector(s)).find(e => e); const pass = document.querySelector('input[type=password]'); if (!user || !pass) return false; user.value = {U}; user.dispatchEvent(new Event('input', { bubbles: true })); pass.value = {P}; pass.dispatchEvent(new Event('input', { bubbles: true })); const button = document.querySelector('button[type=submit], input[type=submit], button[name*=login], button[id*=login]'); if (button) button.click(); return true; })()",
    "blur": "document.querySelector({S})?.blur()",
    "checkbox": "const cb = document.querySelector({S}); if (cb && cb.checked !== {CHECKED}) cb.click();",
    "clearInput": "const el = document.querySelector({S}); if (el) { el.value = ''; el.dispatchEvent(new Event('input', { bubbles: true })); }",
    "clearLocalStorage": "localStorage.clear()",
    "click": "document.querySelector({S})?.click(); true",
    "clickText": "const el = [...document.querySelectorAll('button, a, [role=button]')].find(e => e.innerText.toLowerCase().includes({T})); if (el) { el.click(); true } else { false }",
    "closePopups": "let closed = 0; document.querySelectorAll('[class*=modal], [class*=popup], [class*=overlay]').forEach(el => { el.remove(); closed++; }); closed",
    "doubleClick": "const el = document.querySelector({S}); if (el) { el.dispatchEvent(new MouseEvent('dblclick', { bubbles: true })); 'clicked' } else { 'not_found' }",
    "elementCount": "document.querySelectorAll({S}).length",
    "elementExists": "document.querySelector({S}) !== null",
    "fillForm": "const el = document.querySelector({S}); if (el) { el.value = {V}; el.dispatchEvent(new Event('input', { bubbles: true })); el.dispatchEvent(new Event('change', { bubbles: true })); }",
    "findByText": "(() => { const needle = {T}; for (const el of document.querySelectorAll({TAG})) { const texts = [el.innerText, el.placeholder, el.getAttribute('aria-label'), el.title, el.value]; if (texts.some(t => typeof t === 'string' && t.toLowerCase().includes(needle))) { if (el.id) return '#' + CSS.escape(el.id); const name = el.getAttribute('name'); if (name) return '[name=' + JSON.stringify(name) + ']'; if (el.classList.length) return '.' + CSS.escape(el.classList[0]); return el.tagName.toLowerCase(); } } return null; })()",
    "focus": "document.querySelector({S})?.focus()",
    "getAttribute": "document.querySelector({S})?.getAttribute({A})",
    "getContent": "document.documentElement.outerHTML",
    "getImages": "JSON.stringify([...document.querySelectorAll('img')].map(i => i.src).filter(s => s))",
    "getInnerHTML": "document.querySelector({S})?.innerHTML",
    "getLinks": "JSON.stringify([...document.querySelectorAll('a')].map(a => a.href).filter(h => h))",
    "getLocalStorage": "localStorage.getItem({K})",
    "getText": "document.querySelector({S})?.innerText",
    "getTexts": "JSON.stringify([...document.querySelectorAll({S})].map(e => e.innerText.trim()).filter(t => t))",
    "getTitle": "document.title",
    "getURL": "location.href",
    "goBack": "history.back()",
    "goForward": "history.forward()",
    "hideElement": "document.querySelector({S}).style.display = 'none'",
    "highlight": "const el = document.querySelector({S}); if (el) { el.style.outline = '3px solid ' + {COLOR}; el.style.outlineOffset = '2px'; }",
    "hover": "const el = document.querySelector({S}); if (el) { el.dispatchEvent(new MouseEvent('mouseenter', { bubbles: true })); el.dispatchEvent(new MouseEvent('mouseover', { bubbles: true })); }",
    "injectCSS": "const style = document.createElement('style'); style.textContent = {CSS}; document.head.appendChild(style);",
    "pageInfo": "JSON.stringify({ title: document.title, url: location.href, links: document.querySelectorAll('a').length, images: document.querySelectorAll('img').length, forms: document.querySelectorAll('form').length, buttons: document.querySelectorAll('button').length, inputs: document.querySelectorAll('input').length, meta: { description: document.querySelector('meta[name=description]')?.content || '', keywords: document.querySelector('meta[name=keywords]')?.content || '' } })",
    "readyState": "document.readyState",
    "refresh": "location.reload()",
    "removeElement": "document.querySelector({S})?.remove()",
    "rightClick": "const el = document.querySelector({S}); if (el) { el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true })); 'clicked' } else { 'not_found' }",
    "scroll": "window.scrollBy({X}, {Y})",
    "scrollTo": "document.querySelector({S})?.scrollIntoView({ behavior: 'smooth' })",
    "scrollToBottom": "window.scrollTo(0, document.body.scrollHeight)",
    "searchFill": "(() => { const el = document.querySelector('input[name=q], textarea[name=q]'); if (el) { el.value = {Q}; el.dispatchEvent(new Event('input', { bubbles: true })); } })()",
    "select": "const sel = document.querySelector({S}); if (sel) { sel.value = {V}; sel.dispatchEvent(new Event('change', { bubbles: true })); }",
    "setAttribute": "document.querySelector({S})?.setAttribute({A}, {V})",
    "setInnerHTML": "const el = document.querySelector({S}); if (el) el.innerHTML = {HTML};",
    "setLocalStorage": "localStorage.setItem({K}, {V})",
    "showElement": "document.querySelector({S}).style.display = ''",
    "smartClick": "(() => { const d = {T}; const low = v => (v || '').toString().toLowerCase(); const els = [...document.querySelectorAll('button, a, [role=button], input[type=submit], input[type=button], [onclick]')]; const el = els.find(e => low(e.innerText).includes(d)) || els.find(e => low(e.getAttribute('aria-label')).includes(d)) || els.find(e => low(e.title).includes(d)) || els.find(e => low(e.value).includes(d)) || els.find(e => low(e.getAttribute('placeholder')).includes(d)) || els.find(e => low(e.className).includes(d) || low(e.id).includes(d)); if (!el) return false; el.click(); return true; })()",
    "smartFill": "(() => { const d = {T}; const low = v => (v || '').toString().toLowerCase(); const els = [...document.querySelectorAll('input, textarea, select, [contenteditable=true]')]; let el = els.find(e => low(e.getAttribute('placeholder')).includes(d)) || els.find(e => low(e.getAttribute('aria-label')).includes(d)) || els.find(e => low(e.getAttribute('name')).includes(d)) || els.find(e => low(e.id).includes(d)); if (!el) { const label = [...document.querySelectorAll('label')].find(l => low(l.innerText).includes(d)); if (label && label.htmlFor) el = document.getElementById(label.htmlFor); } if (!el) return false; el.focus(); el.value = {V}; el.dispatchEvent(new Event('input', { bubbles: true })); el.dispatchEvent(new Event('change', { bubbles: true })); return true; })()",
    "smartSelect": "(() => { const d = {T}; const o = {O}; const low = v => (v || '').toString().toLowerCase(); const sels = [...document.querySelectorAll('select')]; const sel = sels.find(s => low(s.name).includes(d)) || sels.find(s => low(s.id).includes(d)) || sels.find(s => low(s.getAttribute('aria-label')).includes(d)); if (!sel) return false; const opt = [...sel.options].find(x => low(x.text).includes(o) || low(x.value).includes(o)); if (!opt) return false; sel.value = opt.value; sel.dispatchEvent(new Event('change', { bubbles: true })); return true; })()",
    "submitForm": "document.querySelector({S})?.submit()",
]

// The JavaScript of these helpers is the table _browserScripts, written in
// front of this section; a value goes into it as a JSON string literal.

var cdpPort = 9222
var browserAppName = "Google Chrome"

let _defaultBrowsers = ["chromium", "chromium-browser", "google-chrome", "google-chrome-stable", "microsoft-edge"]

func getBrowserAppName(from path: String) -> String {
    guard let range = path.range(of: ".app") else { return "Google Chrome" }
    let before = path[..<range.lowerBound]
    if let slash = before.lastIndex(of: "/") {
        return String(before[before.index(after: slash)...])
    }
    return String(before)
}

// The name users know a Linux browser program by.
func _browserName(_ path: String) -> String {
    if path.contains(".app") {
        return getBrowserAppName(from: path)
    }
    let program = (path as NSString).lastPathComponent
    if program.hasPrefix("chromium") {
        return "Chromium"
    }
    if program.hasPrefix("google-chrome") {
        return "Google Chrome"
    }
    if program.hasPrefix("microsoft-edge") {
        return "Microsoft Edge"
    }
    return program
}

func _jsLiteral(_ value: Any) -> String {
    if let flag = value as? Bool {
        return flag ? "true" : "false"
    }
    if let number = value as? Int {
        return String(number)
    }
    if let number = value as? Double {
        return String(number)
    }
    let text = value as? String ?? String(describing: value)
    guard let data = try? JSONSerialization.data(withJSONObject: [text]),
          let array = String(data: data, encoding: .utf8) else { return "\"\"" }
    return String(array.dropFirst().dropLast())
}

// The named script of the table with its values in place.
func _browserScript(_ name: String, _ values: [String: Any] = [:]) -> String {
    var script = _browserScripts[name] ?? ""
    for (key, value) in values {
        script = script.replacingOccurrences(of: "{" + key + "}", with: _jsLiteral(value))
    }
    return script
}

// One command of pemrox-script-tool for the browser on cdpPort; its output.
@discardableResult
func _browserTool(_ arguments: [String], input: String? = nil) -> (status: Int32, output: String) {
    return _run(_scriptTool(), ["browser", String(cdpPort)] + arguments, input: input)
}

@discardableResult
func browserExecuteJS(_ javascript: String) -> String? {
    let result = _browserTool(["eval"], input: javascript)
    guard result.status == 0 else { return nil }
    let output = result.output.trimmingCharacters(in: .whitespacesAndNewlines)
    return output.isEmpty ? nil : output
}

// MARK: Browser process and windows

func isBrowserRunning() -> Bool {
    return _browserTool(["version"]).status == 0
}

// Processes started with this port's remote debugging switch.
func browserGetPIDs() -> [Int] {
    let wanted = "--remote-debugging-port=\(cdpPort)"
    guard let entries = try? FileManager.default.contentsOfDirectory(atPath: "/proc") else { return [] }
    var pids: [Int] = []
    for entry in entries {
        guard let pid = Int(entry), let data = FileManager.default.contents(atPath: "/proc/" + entry + "/cmdline") else { continue }
        let arguments = data.split(separator: 0).map { String(decoding: $0, as: UTF8.self) }
        if arguments.contains(wanted) {
            pids.append(pid)
        }
    }
    return pids.sorted()
}

func browserGetPID() -> Int? {
    return browserGetPIDs().first
}

@discardableResult
func launchBrowser(headless: Bool = false, port: Int = 9222) -> Bool {
    cdpPort = port
    var chosen: String?
    let setting = ProcessInfo.processInfo.environment["PEMROX_BROWSER_PATH"] ?? ""
    if !setting.isEmpty && FileManager.default.isExecutableFile(atPath: setting) {
        chosen = setting
    } else {
        chosen = _defaultBrowsers.lazy.compactMap { _program($0) }.first
    }
    guard let path = chosen else {
        print("Chrome-based browser not found. Please set browser path in Settings > Paths")
        return false
    }
    browserAppName = _browserName(path)
    if isBrowserRunning() {
        return true
    }
    // Chromium opens its debugging port only on a profile of its own.
    let cache = ProcessInfo.processInfo.environment["XDG_CACHE_HOME"] ?? (homePath + "/.cache")
    var profile = cache + "/pemrox/browser-profile-\(port)"
    if (try? FileManager.default.createDirectory(atPath: profile, withIntermediateDirectories: true)) == nil {
        profile = NSTemporaryDirectory() + "/pemrox-browser-profile-\(port)"
        try? FileManager.default.createDirectory(atPath: profile, withIntermediateDirectories: true)
    }
    var arguments = ["--remote-debugging-port=\(port)", "--user-data-dir=" + profile, "--no-first-run"]
    // Scripts run without a display (the sandbox keeps the X server from
    // them): there the browser can only run headless.
    if headless || (ProcessInfo.processInfo.environment["DISPLAY"] ?? "").isEmpty {
        arguments.append("--headless")
    }
    if getuid() == 0 {
        arguments.append("--no-sandbox") // Chromium will not start as root without it
    }
    arguments.append("about:blank")
    guard _start(path, arguments) else {
        print("Failed to launch browser: cannot start " + path)
        return false
    }
    for _ in 0..<30 where !isBrowserRunning() {
        Thread.sleep(forTimeInterval: 0.1)
    }
    Thread.sleep(forTimeInterval: 0.5)
    notification(title: "Browser Launched", body: browserAppName)
    return true
}

@discardableResult
func browserNavigate(to url: String) -> Bool {
    _browserTool(["navigate"], input: url)
    notification(title: "Browser Navigate", body: url)
    return true
}

@discardableResult
func browserScreenshot(output: String = "screenshot.png") -> Bool {
    _browserTool(["screenshot", _absolutePath(output)])
    guard FileManager.default.fileExists(atPath: _absolutePath(output)) else { return false }
    notification(title: "Screenshot", body: output)
    return true
}

func browserGetURL() -> String? {
    return browserExecuteJS(_browserScript("getURL"))
}

func browserGetTitle() -> String? {
    return browserExecuteJS(_browserScript("getTitle"))
}

func browserGetTabs() -> [(index: Int, title: String, url: String)] {
    var tabs: [(index: Int, title: String, url: String)] = []
    for line in _browserTool(["tabs"]).output.components(separatedBy: "\n") {
        let parts = line.components(separatedBy: "|||")
        if parts.count == 3, let index = Int(parts[0]) {
            tabs.append((index: index, title: parts[1], url: parts[2]))
        }
    }
    return tabs
}

func browserSwitchTab(index: Int) {
    _browserTool(["switch", String(index)])
}

func browserNewTab(url: String = "about:blank") {
    _browserTool(["new"], input: url)
}

func browserCloseTab() {
    _browserTool(["close-tab"])
}

// Closes the browser on cdpPort, and only that one.
func browserClose() {
    _browserTool(["close"])
    notification(title: "Browser Closed", body: browserAppName + " terminated")
}

func browserResize(width: Int, height: Int) {
    _browserTool(["resize", String(width), String(height)])
}

@discardableResult
func browserType(text: String, selector: String? = nil) -> Bool {
    if let selector = selector {
        browserFocus(selector: selector)
    }
    _browserTool(["type"], input: text)
    return true
}

func browserPressKey(_ key: String) {
    _browserTool(["key", key])
}

func browserPressEnter() {
    _browserTool(["key", "Enter"])
}

func browserPressEscape() {
    _browserTool(["key", "Escape"])
}

// MARK: Page content and elements

func browserGetContent() -> String? {
    return browserExecuteJS(_browserScript("getContent"))
}

func browserGetHTML() -> String {
    return browserGetContent() ?? ""
}

@discardableResult
func browserClick(selector: String) -> Bool {
    return browserExecuteJS(_browserScript("click", ["S": selector])) == "true"
}

func browserFillForm(selector: String, value: String) {
    browserExecuteJS(_browserScript("fillForm", ["S": selector, "V": value]))
}

func browserSubmitForm(selector: String = "form") {
    browserExecuteJS(_browserScript("submitForm", ["S": selector]))
}

func browserSelect(selector: String, value: String) {
    browserExecuteJS(_browserScript("select", ["S": selector, "V": value]))
}

func browserCheckbox(selector: String, checked: Bool) {
    browserExecuteJS(_browserScript("checkbox", ["S": selector, "CHECKED": checked]))
}

func browserScroll(x: Int = 0, y: Int = 0) {
    browserExecuteJS(_browserScript("scroll", ["X": x, "Y": y]))
}

func browserScrollTo(selector: String) {
    browserExecuteJS(_browserScript("scrollTo", ["S": selector]))
}

func browserScrollToBottom() {
    browserExecuteJS(_browserScript("scrollToBottom"))
}

func browserGetText(selector: String) -> String? {
    return browserExecuteJS(_browserScript("getText", ["S": selector]))
}

func browserGetAttribute(selector: String, attribute: String) -> String? {
    return browserExecuteJS(_browserScript("getAttribute", ["S": selector, "A": attribute]))
}

func browserSetAttribute(selector: String, attribute: String, value: String) {
    browserExecuteJS(_browserScript("setAttribute", ["S": selector, "A": attribute, "V": value]))
}

func _browserList(_ script: String) -> [String] {
    guard let text = browserExecuteJS(script), let data = text.data(using: .utf8),
          let list = try? JSONSerialization.jsonObject(with: data) as? [String] else { return [] }
    return list
}

func browserGetLinks() -> [String] {
    return _browserList(_browserScript("getLinks"))
}

func browserGetImages() -> [String] {
    return _browserList(_browserScript("getImages"))
}

func browserGetTexts(selector: String) -> [String] {
    return _browserList(_browserScript("getTexts", ["S": selector]))
}

func browserSetLocalStorage(key: String, value: String) {
    browserExecuteJS(_browserScript("setLocalStorage", ["K": key, "V": value]))
}

func browserGetLocalStorage(key: String) -> String? {
    return browserExecuteJS(_browserScript("getLocalStorage", ["K": key]))
}

func browserClearLocalStorage() {
    browserExecuteJS(_browserScript("clearLocalStorage"))
}

func browserGoBack() {
    browserExecuteJS(_browserScript("goBack"))
}

func browserGoForward() {
    browserExecuteJS(_browserScript("goForward"))
}

func browserRefresh() {
    browserExecuteJS(_browserScript("refresh"))
}

func browserInjectCSS(_ css: String) {
    browserExecuteJS(_browserScript("injectCSS", ["CSS": css]))
}

func browserHighlight(selector: String, color: String = "red") {
    browserExecuteJS(_browserScript("highlight", ["S": selector, "COLOR": color]))
}

func browserRemoveElement(selector: String) {
    browserExecuteJS(_browserScript("removeElement", ["S": selector]))
}

func browserHideElement(selector: String) {
    browserExecuteJS(_browserScript("hideElement", ["S": selector]))
}

func browserShowElement(selector: String) {
    browserExecuteJS(_browserScript("showElement", ["S": selector]))
}

@discardableResult
func browserClickText(text: String) -> Bool {
    return browserExecuteJS(_browserScript("clickText", ["T": text.lowercased()])) == "true"
}

@discardableResult
func browserClosePopups() -> Int {
    return Int(browserExecuteJS(_browserScript("closePopups")) ?? "") ?? 0
}

func browserElementExists(selector: String) -> Bool {
    return browserExecuteJS(_browserScript("elementExists", ["S": selector])) == "true"
}

func browserElementCount(selector: String) -> Int {
    return Int(browserExecuteJS(_browserScript("elementCount", ["S": selector])) ?? "") ?? 0
}

func browserHover(selector: String) {
    browserExecuteJS(_browserScript("hover", ["S": selector]))
}

@discardableResult
func browserDoubleClick(selector: String) -> Bool {
    return browserExecuteJS(_browserScript("doubleClick", ["S": selector])) == "clicked"
}

@discardableResult
func browserRightClick(selector: String) -> Bool {
    return browserExecuteJS(_browserScript("rightClick", ["S": selector])) == "clicked"
}

func browserClearInput(selector: String) {
    browserExecuteJS(_browserScript("clearInput", ["S": selector]))
}

func browserFocus(selector: String) {
    browserExecuteJS(_browserScript("focus", ["S": selector]))
}

func browserBlur(selector: String) {
    browserExecuteJS(_browserScript("blur", ["S": selector]))
}

func browserGetInnerHTML(selector: String) -> String? {
    return browserExecuteJS(_browserScript("getInnerHTML", ["S": selector]))
}

func browserSetInnerHTML(selector: String, html: String) {
    browserExecuteJS(_browserScript("setInnerHTML", ["S": selector, "HTML": html]))
}

// MARK: Waiting

@discardableResult
func browserWaitFor(selector: String? = nil, timeout: Int = 10) -> Bool {
    guard let selector = selector else {
        Thread.sleep(forTimeInterval: Double(timeout))
        return true
    }
    let end = Date().addingTimeInterval(Double(timeout))
    while Date() < end {
        if browserElementExists(selector: selector) {
            return true
        }
        Thread.sleep(forTimeInterval: 0.5)
    }
    return false
}

@discardableResult
func browserWaitForLoad(timeout: Int = 30) -> Bool {
    let end = Date().addingTimeInterval(Double(timeout))
    while Date() < end {
        if browserExecuteJS(_browserScript("readyState")) == "complete" {
            return true
        }
        Thread.sleep(forTimeInterval: 0.5)
    }
    return false
}

@discardableResult
func browserWaitForText(text: String, timeout: Int = 10) -> Bool {
    let end = Date().addingTimeInterval(Double(timeout))
    while Date() < end {
        if browserGetContent()?.contains(text) == true {
            return true
        }
        Thread.sleep(forTimeInterval: 0.5)
    }
    return false
}

func browserWait(_ seconds: Double) {
    Thread.sleep(forTimeInterval: seconds)
}

// MARK: Compound helpers

func browserFillForms(fields: [String: String]) {
    for (selector, value) in fields {
        browserFillForm(selector: selector, value: value)
    }
}

@discardableResult
func browserDismissCookies() -> Bool {
    for selector in ["#onetrust-accept-btn-handler", ".cookie-accept", "[data-cookieconsent=accept]",
                     "button[id*=accept]", "button[class*=accept]"] where browserElementExists(selector: selector) && browserClick(selector: selector) {
        notification(title: "Cookie Banner", body: "Dismissed automatically")
        return true
    }
    return browserClickText(text: "accept")
}

func browserFindByText(text: String, tag: String? = nil) -> String? {
    return browserExecuteJS(_browserScript("findByText", ["T": text.lowercased(), "TAG": tag ?? "*"]))
}

func browserAutoHandle() {
    browserDismissCookies()
    Thread.sleep(forTimeInterval: 0.5)
    browserClosePopups()
}

@discardableResult
func browserSmartClick(description: String) -> Bool {
    return browserExecuteJS(_browserScript("smartClick", ["T": description.lowercased()])) == "true"
}

@discardableResult
func browserSmartFill(description: String, value: String) -> Bool {
    return browserExecuteJS(_browserScript("smartFill", ["T": description.lowercased(), "V": value])) == "true"
}

@discardableResult
func browserSmartSelect(description: String, option: String) -> Bool {
    return browserExecuteJS(_browserScript("smartSelect", ["T": description.lowercased(), "O": option.lowercased()])) == "true"
}

@discardableResult
func browserAutoLogin(username: String, password: String) -> Bool {
    return browserExecuteJS(_browserScript("autoLogin", ["U": username, "P": password])) == "true"
}

func browserSearch(query: String) {
    if let url = browserGetURL(), url.contains("google.") {
        browserExecuteJS(_browserScript("searchFill", ["Q": query]))
        browserPressEnter()
        return
    }
    var components = URLComponents(string: "https://www.google.com/search")
    components?.queryItems = [URLQueryItem(name: "q", value: query)]
    if let address = components?.url?.absoluteString {
        browserNavigate(to: address)
    }
}

func browserGetPageInfo() -> String {
    return browserExecuteJS(_browserScript("pageInfo")) ?? "{}"
}
// MARK: - Text Translation (using web service)

// A query value: "&", "=", "+" and "#" encoded too, so the text and the
// language codes stay the values they are.
func _queryValue(_ text: String) -> String? {
    var allowed = CharacterSet.alphanumerics
    allowed.insert(charactersIn: "-._~")
    return text.addingPercentEncoding(withAllowedCharacters: allowed)
}

func translateText(_ text: String, targetLanguage: String, sourceLanguage: String = "auto") -> String {
    guard let encoded = _queryValue(text), let source = _queryValue(sourceLanguage),
          let target = _queryValue(targetLanguage) else { return text }
    let address = "https://translate.googleapis.com/translate_a/single?client=gtx&sl=" + source
        + "&tl=" + target + "&dt=t&q=" + encoded
    guard let url = URL(string: address) else {
        print("Invalid translation URL")
        return text
    }
    var request = URLRequest(url: url)
    request.timeoutInterval = 10
    var result = text
    let done = DispatchSemaphore(value: 0)
    URLSession.shared.dataTask(with: request) { data, _, error in
        defer { done.signal() }
        if let error = error {
            print("Translation request failed: " + error.localizedDescription)
            return
        }
        guard let data = data,
              let reply = try? JSONSerialization.jsonObject(with: data) as? [Any],
              let segments = reply.first as? [Any] else { return }
        let joined = segments.compactMap { ($0 as? [Any])?.first as? String }.joined()
        if !joined.isEmpty {
            result = joined
        }
    }.resume()
    if done.wait(timeout: .now() + 10) == .timedOut {
        return text
    }
    return result
}

func translateTexts(_ texts: [String], targetLanguage: String, sourceLanguage: String = "auto") -> [String] {
    return texts.map { translateText($0, targetLanguage: targetLanguage, sourceLanguage: sourceLanguage) }
}

@discardableResult
func translateFile(_ path: String, outputPath: String, targetLanguage: String, sourceLanguage: String = "auto") -> Bool {
    guard let content = try? String(contentsOfFile: path, encoding: .utf8) else {
        print("Cannot read file: " + path)
        return false
    }
    let translated = translateText(content, targetLanguage: targetLanguage, sourceLanguage: sourceLanguage)
    do {
        try translated.write(toFile: outputPath, atomically: true, encoding: .utf8)
    } catch {
        print("Failed to write translated file: \(error)")
        return false
    }
    notification(title: "Translation Complete", body: targetLanguage.uppercased() + ": " + (outputPath as NSString).lastPathComponent)
    return true
}

// MARK: Text Processing

func textStats(_ text: String) -> (words: Int, characters: Int, lines: Int, sentences: Int) {
    let words = text.components(separatedBy: .whitespacesAndNewlines).filter { !$0.isEmpty }.count
    let lines = text.components(separatedBy: .newlines).count
    let sentences = text.components(separatedBy: CharacterSet(charactersIn: ".!?"))
        .filter { !$0.trimmingCharacters(in: .whitespaces).isEmpty }.count
    return (words, text.count, lines, sentences)
}

func showTextStats(_ text: String, title: String? = nil) {
    let stats = textStats(text)
    displayTable(headers: ["Metric", "Count"],
                 rows: [["Words", String(stats.words)], ["Characters", String(stats.characters)],
                        ["Lines", String(stats.lines)], ["Sentences", String(stats.sentences)]],
                 title: title ?? "Text Statistics")
}

let _stopWords: Set<String> = [
    "the", "a", "an", "and", "or", "but", "in", "on", "at", "to", "for", "of", "with", "by", "from", "is", "are",
    "was", "were", "be", "been", "being", "have", "has", "had", "do", "does", "did", "will", "would", "could",
    "should", "may", "might", "must", "shall", "can", "this", "that", "these", "those", "it", "its", "as", "if",
    "then", "than", "so", "such", "no", "not", "only", "same", "into", "also", "just", "more", "some", "any",
    "all", "most", "other", "each", "both", "few", "many", "much", "very", "own", "our", "your", "his", "her",
    "my", "their", "which", "who", "whom", "what", "when", "where", "why", "how", "here", "there", "ve", "bir",
    "bu", "su", "de", "da", "ile", "icin", "veya", "ama", "fakat",
]

func extractKeywords(_ text: String, count: Int = 10) -> [String] {
    var counts: [String: Int] = [:]
    for word in text.lowercased().components(separatedBy: CharacterSet.alphanumerics.inverted)
        where word.count > 2 && !_stopWords.contains(word) {
        counts[word, default: 0] += 1
    }
    return Array(counts.sorted { $0.value > $1.value }.prefix(count).map { $0.key })
}

func summarizeText(_ text: String, sentenceCount: Int = 3) -> String {
    let sentences = text.components(separatedBy: CharacterSet(charactersIn: ".!?"))
        .map { $0.trimmingCharacters(in: .whitespacesAndNewlines) }
        .filter { !$0.isEmpty }
    guard !sentences.isEmpty else { return text }
    return sentences.prefix(sentenceCount).joined(separator: ". ") + "."
}

func regexReplace(_ text: String, pattern: String, replacement: String) -> String {
    guard let regex = try? NSRegularExpression(pattern: pattern) else { return text }
    return regex.stringByReplacingMatches(in: text, range: NSRange(text.startIndex..., in: text), withTemplate: replacement)
}

func regexFind(_ text: String, pattern: String) -> [String] {
    guard let regex = try? NSRegularExpression(pattern: pattern) else { return [] }
    return regex.matches(in: text, range: NSRange(text.startIndex..., in: text)).compactMap {
        Range($0.range, in: text).map { String(text[$0]) }
    }
}

func convertCase(_ text: String, to caseName: String) -> String {
    let words = text.components(separatedBy: CharacterSet.alphanumerics.inverted).filter { !$0.isEmpty }
    switch caseName.lowercased() {
    case "upper", "uppercase":
        return text.uppercased()
    case "lower", "lowercase":
        return text.lowercased()
    case "title", "titlecase":
        return text.capitalized
    case "sentence":
        return text.components(separatedBy: ". ").map { piece in
            guard let first = piece.first else { return piece }
            return String(first).uppercased() + piece.dropFirst().lowercased()
        }.joined(separator: ". ")
    case "camel", "camelcase":
        return words.enumerated().map { $0.offset == 0 ? $0.element.lowercased() : $0.element.capitalized }.joined()
    case "snake", "snakecase":
        return words.map { $0.lowercased() }.joined(separator: "_")
    case "kebab", "kebabcase":
        return words.map { $0.lowercased() }.joined(separator: "-")
    default:
        return text
    }
}

func removeDuplicateLines(_ text: String) -> String {
    var seen = Set<String>()
    var kept: [String] = []
    for line in text.components(separatedBy: "\n") {
        let key = line.trimmingCharacters(in: .whitespaces)
        if !seen.contains(key) {
            seen.insert(key)
            kept.append(line)
        }
    }
    return kept.joined(separator: "\n")
}

func sortLines(_ text: String, by sortType: String = "alphabetical", descending: Bool = false) -> String {
    var lines = text.components(separatedBy: "\n")
    if sortType == "length" {
        lines.sort { descending ? $0.count > $1.count : $0.count < $1.count }
    } else {
        lines.sort { descending ? $0 > $1 : $0 < $1 }
    }
    return lines.joined(separator: "\n")
}

func wrapText(_ text: String, width: Int = 80) -> String {
    var lines: [String] = []
    var current = ""
    for word in text.components(separatedBy: " ") where !word.isEmpty {
        if current.isEmpty {
            current = word
        } else if current.count + 1 + word.count <= width {
            current += " " + word
        } else {
            lines.append(current)
            current = word
        }
    }
    if !current.isEmpty {
        lines.append(current)
    }
    return lines.joined(separator: "\n")
}

// MARK: - User Code
let out = shell("uname -a")
organizeByExtension(in: downloadsPath)
let info = systemInfo()
resizeImage("a.png", width: 100)
let text = extractTextFromPDF("b.pdf")
browserNavigate(to: "https://example.org")
let words = textStats(text)
print(out, info, words)
