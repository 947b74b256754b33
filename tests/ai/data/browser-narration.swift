// Step 1: Launch the browser
launchBrowser()
// Navigate to the search page
browserNavigate(to: "https://www.example.com/search")
// Wait for the results to load
browserWaitFor(timeout: 10, selector: "#results")
browserWait(seconds: 2)
// Now extract the titles
// Read the titles
which are the links of the page
let titles = browserGetTexts(selector: "h3")
// TODO: handle paging
for each title, print it
for title in titles {
    print(title)
}
/* done */
notification(title: "Search", body: "Found \(titles.count) results")
