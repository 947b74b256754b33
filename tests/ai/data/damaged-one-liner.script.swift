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

// MARK: - User Code
let names = ["a.txt", "b.txt"]
var total = 0
for name in names { let size = getFileSize(desktopPath + "/" + name)
print(name) total += 1
}
print("Total: \(total)")
displayTable(headers: ["Count"], rows: [["\(total)"]])
