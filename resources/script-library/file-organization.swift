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
