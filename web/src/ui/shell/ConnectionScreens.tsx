// What the page shows when it cannot reach its program: while none answers at
// its address, once none has for a while, and once the one that answers is a
// later run that does not take the page's token.

// Where the address of a program started again is found.
const NEW_ADDRESS = 'a linha http://127.0.0.1:…/#token=… na saída do terminal onde ele roda';

// In place of the application while the start-up load waits for a program to
// answer; `lost`: none has answered for a while.
export function Unreachable({ lost = false }: { lost?: boolean }) {
  return (
    <main className="storage-error" role="alert">
      <h1>Sem conexão com o Kestrova</h1>
      <p className="storage-error-text">
        O Kestrova não respondeu neste endereço. A página se conecta sozinha assim que ele voltar a responder.
      </p>
      {lost && <p>Se ele foi iniciado de novo em outro endereço, abra o endereço que ele mostrou ao iniciar ({NEW_ADDRESS}).</p>}
    </main>
  );
}

// Over the application once its program has not answered for a while: the
// page keeps what was done in it in view and takes no more edits until the
// program answers at its address again, when what it holds is saved.
export function ProgramAway({ unsaved }: { unsaved: boolean }) {
  return (
    <div className="modal-backdrop earlier-run-backdrop">
      <section className="modal earlier-run" role="alertdialog" aria-modal="true" aria-labelledby="program-away-title">
        <h1 id="program-away-title">O Kestrova não responde</h1>
        <p className="storage-error-text">
          Esta página perdeu a conexão com o Kestrova e ele não voltou a responder neste endereço. Ele pode ter sido encerrado, ou
          iniciado de novo em outro endereço: nesse caso, abra o endereço que ele mostrou ao iniciar ({NEW_ADDRESS}).
        </p>
        <p>
          {unsaved
            ? 'As mudanças feitas aqui depois do último salvamento estão guardadas só nesta página. Se o Kestrova voltar a responder neste endereço, elas são salvas sozinhas; se você abri-lo em outro endereço, refaça-as lá.'
            : 'Tudo o que foi feito aqui já estava salvo.'}{' '}
          Até o Kestrova voltar a responder aqui, esta página não aceita outras mudanças.
        </p>
      </section>
    </div>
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
        token que o Kestrova mostrou ao iniciar: {NEW_ADDRESS}.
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
