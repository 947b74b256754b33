// MARK: - PDF Operations
