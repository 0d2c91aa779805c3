// Stand-in for the page while the front end is not installed: it says so.
document.querySelector(".boot").textContent =
  "Porvale was built without its page: run scripts/setup, then build again.";
