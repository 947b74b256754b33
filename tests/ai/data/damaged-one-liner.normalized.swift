let names = ["a.txt", "b.txt"]
var total = 0
for name in names { let size = getFileSize(desktopPath + "/" + name)
print(name) total += 1
}
print("Total: \(total)")
displayTable(headers: ["Count"], rows: [["\(total)"]])
