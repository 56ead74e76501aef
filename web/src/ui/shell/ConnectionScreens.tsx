// What the page shows when it cannot reach its program: while none answers at
// its address, and once the one that answers is a later run that does not
// take the page's token.

// In place of the application while the start-up load waits for a program to answer.
export function Unreachable() {
  return (
    <main className="storage-error" role="alert">
      <h1>Sem conexão com o Kestrova</h1>
      <p className="storage-error-text">
        O Kestrova não respondeu neste endereço. A página se conecta sozinha assim que ele voltar a responder.
      </p>
    </main>
  );
}

// `unsaved`: the page holds changes that were never saved. Over the
// application (`over`) it keeps them in view and takes no more edits.
export function EarlierRun({ over = false, unsaved = false }: { over?: boolean; unsaved?: boolean }) {
  const text = (
    <>
      <h1 id="earlier-run-title">O Kestrova foi iniciado de novo</h1>
      <p className="storage-error-text">
        Esta página é da execução anterior e não consegue mais salvar nem falar com o programa. Abra o endereço com o novo
        token que o Kestrova mostrou ao iniciar: a linha http://127.0.0.1:…/#token=… na saída do terminal onde ele roda.
      </p>
      {unsaved && (
        <p>
          As mudanças feitas aqui depois do último salvamento continuam visíveis nesta página, mas não foram salvas: refaça-as no
          endereço novo.
        </p>
      )}
    </>
  );
  if (!over)
    return (
      <main className="storage-error" role="alert">
        {text}
      </main>
    );
  return (
    <div className="modal-backdrop earlier-run-backdrop">
      <section className="modal earlier-run" role="alertdialog" aria-modal="true" aria-labelledby="earlier-run-title">
        {text}
      </section>
    </div>
  );
}
