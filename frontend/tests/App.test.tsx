import { render, screen } from "@testing-library/react";
import { App } from "../src/App";

it("renders the page shell", () => {
  render(<App />);
  expect(screen.getByRole("heading", { name: "Porvale" })).toBeInTheDocument();
});
