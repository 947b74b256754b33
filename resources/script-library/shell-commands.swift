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
