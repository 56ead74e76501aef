// One repository of the Git panel: its branch, remote state, open pull
// request and changes, then the commit form or its actions.
import { ArrowDown, ArrowUp, GitPullRequest } from 'lucide-react';
import type { IdeEntry } from '../../core/commands/git';
import { changesText, commitLine, ideLabel, repoActions, workingWarning } from '../../core/git/git_panel';
import { checksSummary, openPullRequest, type PrContext, type PullRequest, type RepoStatus } from '../../core/git/git_records';
import { IdePicker } from './IdePicker';

export interface CommitDraft {
  root: string;
  message: string;
}

interface Props {
  repo: RepoStatus;
  context: PrContext | undefined;
  busy: boolean;
  error: string | undefined;
  ides: IdeEntry[];
  workspaceIde: string;
  repoIde: string;
  working: string[];
  draft: CommitDraft | null;
  onDraft: (draft: CommitDraft | null) => void;
  onCommit: (message: string) => void;
  onAiCommit: () => void;
  onPush: () => void;
  onPull: () => void;
  onPullRequest: () => void;
  onBrowse: (pr: PullRequest) => void;
  onOpenIde: () => void;
  onRepoIde: (ide: string) => void;
  onIdePicked: () => void;
  onError: (text: string) => void;
}

export function RepoEntry(props: Props) {
  const { repo, context, error, draft } = props;
  const open = openPullRequest(context);
  const checks = open && checksSummary(open.checks);
  return (
    <li className="git-repo">
      <div className="git-repo-head">
        <strong title={repo.root}>{repo.name}</strong>
        <span className="git-branch">{repo.branch || 'HEAD destacado'}</span>
        {repo.upstream ? (
          <span className="git-remote" title={`Remoto: ${repo.upstream}`}>
            <ArrowUp size={11} aria-hidden />
            {repo.ahead} <ArrowDown size={11} aria-hidden />
            {repo.behind}
          </span>
        ) : (
          <span className="git-remote muted">sem remoto</span>
        )}
      </div>
      {open && (
        <button
          type="button"
          className={`git-pr-link${checks && checks.tone !== 'passed' ? ` ${checks.tone}` : ''}`}
          title={`Abrir o PR #${open.number} no GitHub`}
          onClick={() => props.onBrowse(open)}
        >
          <GitPullRequest size={12} aria-hidden />
          <span>
            #{open.number} {open.title}
          </span>
          {open.draft && <span className="pill">rascunho</span>}
          {checks && <span className={`pr-checks ${checks.tone}`}>{checks.text}</span>}
        </button>
      )}
      <span className="git-changes muted">{changesText(repo.changes)}</span>
      {draft ? <CommitForm {...props} draft={draft} /> : <ActionRow {...props} />}
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
    </li>
  );
}

function CommitForm({ repo, busy, working, draft, onDraft, onCommit }: Props & { draft: CommitDraft }) {
  const submit = () => {
    if (!busy && draft.message.trim()) onCommit(draft.message);
  };
  return (
    <form
      className="git-commit-form"
      onSubmit={(event) => {
        event.preventDefault();
        submit();
      }}
    >
      {working.length > 0 && <p className="git-warning">{workingWarning(working)}</p>}
      <textarea
        autoFocus
        rows={3}
        aria-label="Mensagem do commit"
        placeholder="Mensagem do commit"
        value={draft.message}
        onChange={(event) => onDraft({ root: repo.root, message: event.target.value })}
      />
      <p className="muted small">{commitLine(repo)}</p>
      <div className="git-actions">
        <button type="button" className="btn-secondary" onClick={() => onDraft(null)}>
          Cancelar
        </button>
        <button type="submit" className="btn-primary" disabled={busy || !draft.message.trim()}>
          {busy ? 'Enviando…' : 'Commitar e enviar'}
        </button>
      </div>
    </form>
  );
}

function ActionRow(props: Props) {
  const { repo, context, busy, ides, workspaceIde, repoIde } = props;
  const actions = repoActions(repo, context);
  return (
    <div className="git-actions">
      {actions.commit && (
        <button type="button" className="btn-primary" disabled={busy} onClick={() => props.onDraft({ root: repo.root, message: '' })}>
          Commit e push
        </button>
      )}
      {actions.commit && (
        <button
          type="button"
          className="btn-secondary"
          title="A IA separa as alterações em commits e escreve as mensagens; você confirma antes"
          disabled={busy}
          onClick={props.onAiCommit}
        >
          Commitar por IA
        </button>
      )}
      {actions.push && (
        <button type="button" className="btn-secondary" disabled={busy} onClick={props.onPush}>
          Push
        </button>
      )}
      {actions.pullRequest && (
        <button
          type="button"
          className="btn-secondary"
          title="Commita, envia o branch para o GitHub e abre ou atualiza o pull request"
          disabled={busy}
          onClick={props.onPullRequest}
        >
          {actions.pullRequest}
        </button>
      )}
      {actions.pull && (
        <button type="button" className="btn-secondary" title="Atualiza sem criar merge (fast-forward)" disabled={busy} onClick={props.onPull}>
          Pull
        </button>
      )}
      <button type="button" className="btn-secondary" onClick={props.onOpenIde}>
        Abrir na IDE
      </button>
      <IdePicker
        ides={ides}
        value={repoIde}
        label={`IDE de ${repo.name}`}
        inherited={ideLabel(ides, workspaceIde)}
        compact
        onChange={props.onRepoIde}
        onPicked={props.onIdePicked}
        onError={props.onError}
      />
    </div>
  );
}
