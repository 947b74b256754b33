// MARK: - File Organization
