// MARK: - Image Helpers

// On ImageMagick 6. It gets absolute paths only, so no name is read as an option or
// a coder prefix ("msl:x", "-x"); "PNG32:" writes 8-bit RGBA.

func formatBytes(_ bytes: Int64) -> String {
    let units = ["B", "KB", "MB", "GB", "TB"]
    var value = Double(bytes)
    var unit = 0
    while value >= 1024 && unit < units.count - 1 {
        value /= 1024
        unit += 1
    }
    return String(format: "%.1f %@", value, units[unit])
}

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
