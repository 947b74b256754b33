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
