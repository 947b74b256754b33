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
