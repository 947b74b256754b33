import Foundation
let greeting = "Say \"hello\" to everyone"
let report = """
 Report
for \(currentPath)
	indented with a tab
 done
"""
let json = """
  {"key": "value"}
"""
print(greeting)
print(report)
displayJSON(json: json, title: "Data")
