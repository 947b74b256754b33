// MARK: - Browser Automation (Chrome-based browsers via AppleScript)
