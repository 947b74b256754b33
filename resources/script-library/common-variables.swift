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
