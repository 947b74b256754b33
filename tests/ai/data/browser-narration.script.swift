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

// MARK: - User Code
launchBrowser()
browserNavigate(to: "https://www.example.com/search")
browserWaitFor(selector: "#results", timeout: 10)
browserWait(2)
// Read the titles which are the links of the page
let titles = browserGetTexts(selector: "h3")
// for each title, print it
for title in titles {
print(title)
}
notification(title: "Search", body: "Found \(titles.count) results")
