// Opens a pull request, or adds to the open one, from a repository or an
// instance's folder: reads the branch situation, asks for what it needs and
// says in one sentence what sending will do.
import { ExternalLink } from 'lucide-react';
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { github_browse, type PrRequest } from '../../core/commands/git';
import { errorText } from '../../core/error_text';
import { checksSummary, type PrContext, type PullRequest } from '../../core/git/git_records';
import { fieldsFromContext, nothingText, prForm, prRequest, routeLine, sendSummary, type PrFields } from '../../core/git/pr_form';
import { Modal } from '../common/Modal';

// What GitHub takes as a pull request's title.
const TITLE_MAX = 256;

export interface PrDialogProps {
  name: string;
  load: () => Promise<PrContext>;
  submit: (request: PrRequest) => Promise<PullRequest>;
  isolated: boolean;
  initialTitle: string;
  initialBody: string;
  onDone: (pr: PullRequest, updated: boolean) => void;
  onClose: () => void;
}

export function PrDialog({ name, load, submit, isolated, initialTitle, initialBody, onDone, onClose }: PrDialogProps) {
  const [context, setContext] = useState<PrContext | null>(null);
  const [fields, setFields] = useState<PrFields>({ title: initialTitle, body: initialBody, target: '', newBranch: '', draft: false });
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const loadOnce = useRef(load);

  useEffect(() => {
    loadOnce.current().then(
      (read) => {
        setContext(read);
        setFields((current) => fieldsFromContext(read, current, initialTitle));
      },
      (failure: unknown) => setError(errorText(failure)),
    );
  }, [initialTitle]);

  const form = prForm({ context, fields, isolated, busy });
  const { openPr } = form;
  const change = (patch: Partial<PrFields>) => setFields((current) => ({ ...current, ...patch }));
  const close = () => {
    if (!busy) onClose();
  };

  const send = async () => {
    if (form.blocked) return;
    setBusy(true);
    setError('');
    try {
      onDone(await submit(prRequest(fields, form)), !!openPr);
    } catch (failure) {
      setError(errorText(failure));
      await load().then(setContext, () => {});
    } finally {
      setBusy(false);
    }
  };
  const browse = (url: string) => github_browse(url).catch((failure: unknown) => setError(errorText(failure)));
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    event.stopPropagation();
    close();
  };

  const checks = openPr && checksSummary(openPr.checks);
  const changes = context?.changes ?? 0;
  return (
    <div onKeyDown={onKeyDown}>
      <Modal
        title={`${openPr ? `PR #${openPr.number}` : 'Abrir PR'} · ${name}`}
        label="Abrir pull request"
        closeLabel="Fechar pull request"
        onClose={close}
        busy={busy}
        small
      >
        <form
          className="modal-form pr-form"
          onSubmit={(event) => {
            event.preventDefault();
            void send();
          }}
        >
          {!context && !error && <p className="muted">Lendo o repositório…</p>}
          {context?.problem && <p className="form-error">{context.problem}</p>}
          {context && <p className="pr-route">{routeLine(context, form, fields.target, isolated)}</p>}
          {form.newBranchNeeded && !isolated && (
            <label className="field">
              <span>Branch novo</span>
              <input value={fields.newBranch} placeholder="ex.: feat/minha-mudanca" onChange={(event) => change({ newBranch: event.target.value })} />
            </label>
          )}
          {openPr && (
            <div className="pr-open info-box">
              <span>
                <strong>#{openPr.number}</strong> {openPr.title}
                {openPr.draft && <span className="pill">rascunho</span>}
                {checks && <span className={`pr-checks ${checks.tone}`}>{checks.text}</span>}
              </span>
              <button type="button" className="btn-secondary" onClick={() => void browse(openPr.url)}>
                <ExternalLink size={13} aria-hidden /> Ver no GitHub
              </button>
            </div>
          )}
          {(!openPr || changes > 0) && (
            <label className="field">
              <span>{openPr ? 'Mensagem do commit' : 'Título'}</span>
              <input
                autoFocus
                aria-label={openPr ? 'Mensagem do commit' : 'Título do PR'}
                maxLength={TITLE_MAX}
                value={fields.title}
                onChange={(event) => change({ title: event.target.value })}
              />
            </label>
          )}
          {!openPr && (
            <>
              <label className="field">
                <span>Descrição</span>
                <textarea aria-label="Descrição do PR" rows={5} value={fields.body} onChange={(event) => change({ body: event.target.value })} />
              </label>
              <label className="field">
                <span>Branch de destino</span>
                <input value={fields.target} onChange={(event) => change({ target: event.target.value })} />
              </label>
            </>
          )}
          {context && form.nothingToSend && <p className="muted">{nothingText(context, form, fields.target)}</p>}
          {context && !form.blocked && <p className="pr-summary">{sendSummary(context, form, fields.target)}</p>}
          {error && (
            <p className="form-error" role="alert">
              {error}
            </p>
          )}
          <footer className="modal-actions">
            {!openPr && (
              <label className="check-row pr-draft">
                <input type="checkbox" checked={fields.draft} onChange={(event) => change({ draft: event.target.checked })} /> Rascunho
              </label>
            )}
            <button type="button" className="btn-secondary" onClick={close} disabled={busy}>
              Cancelar
            </button>
            <button type="submit" className="btn-primary" disabled={form.blocked}>
              {busy ? (openPr ? 'Enviando…' : 'Abrindo…') : openPr ? 'Enviar para o PR' : 'Abrir PR'}
            </button>
          </footer>
        </form>
      </Modal>
    </div>
  );
}
