// MARK: - Browser Automation (Chrome-based browsers via the remote debugging protocol)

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
