// Planets
displayTable(headers: ["Planet", "Moons"], rows: [["Mercury", "0"], ["Earth", "1"], ["Mars", "2"]], title: "Inner planets")
displayTable(headers: ["Unit"], rows: [])
