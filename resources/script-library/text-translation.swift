// MARK: - Text Translation (using web service)
