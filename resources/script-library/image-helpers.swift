// MARK: - Image Helpers
