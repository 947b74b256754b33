// MARK: - Shell Commands
