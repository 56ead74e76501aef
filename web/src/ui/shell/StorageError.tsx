// Shown instead of the application when the stored workspaces cannot be read.
export function StorageError({ error, onRetry }: { error: string; onRetry: () => void }) {
  return (
    <main className="storage-error" role="alert">
      <h1>Não foi possível abrir os workspaces</h1>
      <p className="storage-error-text">{error}</p>
      <p className="muted">O salvamento está bloqueado para preservar os dados existentes.</p>
      <div>
        <button type="button" className="btn-primary" onClick={onRetry}>
          Tentar novamente
        </button>
      </div>
    </main>
  );
}
