launchBrowser()
browserNavigate(to: "https://www.example.com/search")
browserWaitFor(selector: "#results", timeout: 10)
browserWait(2)
// Read the titles which are the links of the page
let titles = browserGetTexts(selector: "h3")
// for each title, print it
for title in titles {
print(title)
}
notification(title: "Search", body: "Found \(titles.count) results")
