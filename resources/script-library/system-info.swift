// MARK: - System Info
