export function App() {
  return (
    <main className="flex h-full items-center justify-center bg-background text-foreground">
      <h1 className="text-sm font-medium">Porvale</h1>
    </main>
  );
}
