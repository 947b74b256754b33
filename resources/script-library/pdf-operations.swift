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
