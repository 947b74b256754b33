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
