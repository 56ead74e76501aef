// Lets an AI split one repository's changes into commits with messages; the
// user reviews the proposal, then the commits are made (and pushed), and can
// be undone or pushed afterwards.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { accountPool } from '../../core/accounts/account_pool';
import { loginRequiredTool, openAccounts } from '../../core/accounts/login_required';
import { ai_providers_list, type ProviderListing } from '../../core/commands/accounts';
import { git_ai_commit, git_ai_plan, git_ai_plan_cancel, git_ai_undo, git_push } from '../../core/commands/git';
import { errorText } from '../../core/error_text';
import {
  aiModel,
  aiPush,
  aiTool,
  analyseButton,
  canCommit,
  canPushAfter,
  canUndo,
  chosenProvider,
  commitButton,
  commitInputs,
  doneLine,
  doneToast,
  providerIdOf,
  reviewFromPlan,
  shortHash,
  subjectLine,
  workingNotice,
  blankMessage,
  type AiCommitStage,
  type Result,
  type Review,
} from '../../core/git/ai_commit';
import type { CommitOutcome, CommitPlan, RepoStatus } from '../../core/git/git_records';
import type { GitSettings } from '../../core/model/types';
import { useAppStore } from '../app_context';
import { Modal } from '../common/Modal';
import { AiCommitReview } from './AiCommitReview';
import { AiCommitSetup, type ProviderFormTarget } from './AiCommitSetup';

interface Props {
  repo: RepoStatus;
  settings: GitSettings | undefined;
  // The instances working in the repository.
  working: string[];
  onSettings: (change: Partial<GitSettings>) => void;
  onStatus: (status: RepoStatus) => void;
  onToast: (text: string) => void;
  onClose: () => void;
}

type After = 'undo' | 'push' | null;

export function AiCommitDialog({ repo, settings, working, onSettings, onStatus, onToast, onClose }: Props) {
  const store = useAppStore();
  const [stage, setStage] = useState<AiCommitStage>('setup');
  const [plan, setPlan] = useState<CommitPlan | null>(null);
  const [review, setReview] = useState<Review>({ commits: [], next: 1 });
  const [error, setError] = useState('');
  const [providers, setProviders] = useState<ProviderListing[]>([]);
  const [providersKnown, setProvidersKnown] = useState(false);
  const [providerForm, setProviderForm] = useState<ProviderFormTarget | null>(null);
  const [result, setResult] = useState<Result | null>(null);
  const [status, setStatus] = useState(repo);
  const [after, setAfter] = useState<After>(null);
  // The latest analysis; answers of older ones, or after closing, are dropped.
  const analysis = useRef(0);
  const open = useRef(true);
  // Analyses still running: the dialog's going ends the tool's run.
  const planning = useRef(0);
  useEffect(() => {
    const running = planning;
    return () => {
      if (running.current > 0) git_ai_plan_cancel(repo.root).catch(() => {});
    };
  }, [repo.root]);
  useEffect(() => {
    open.current = true;
    ai_providers_list().then(
      (list) => open.current && setProviders(list),
      () => {},
    ).finally(() => open.current && setProvidersKnown(true));
    return () => {
      open.current = false;
    };
  }, []);

  const tool = aiTool(settings);
  const push = aiPush(settings);
  const providerMissing = providersKnown && providerIdOf(tool) !== null && !chosenProvider(tool, providers);
  const analysing = stage === 'analysing';
  // A tool without a login: the way to log it in.
  const loginTool = loginRequiredTool(error);
  const committing = stage === 'committing';

  const analyse = () => {
    const call = ++analysis.current;
    setError('');
    setStage('analysing');
    const live = () => open.current && call === analysis.current;
    planning.current += 1;
    const accounts = accountPool(store.getState().accounts, tool);
    git_ai_plan<CommitPlan>(repo.root, tool, aiModel(settings, tool), accounts).finally(() => (planning.current -= 1)).then(
      (read) => {
        if (!live()) return;
        setPlan(read);
        setReview((current) => reviewFromPlan(read, current.next));
        setStage('review');
      },
      (failure: unknown) => {
        if (!live()) return;
        setError(errorText(failure));
        setStage('setup');
      },
    );
  };

  const report = (next: RepoStatus) => {
    setStatus(next);
    onStatus(next);
  };

  const commit = () => {
    if (!plan || !canCommit(review) || committing) return;
    setError('');
    setStage('committing');
    git_ai_commit<CommitOutcome>(repo.root, plan.fingerprint, commitInputs(review), push).then(
      (outcome) => {
        if (!open.current) return;
        setResult({ outcome, pushed: outcome.pushed, undone: false });
        report(outcome.status);
        setStage('done');
        if (!outcome.error) onToast(doneToast(repo.name, outcome));
      },
      (failure: unknown) => {
        if (!open.current) return;
        setError(errorText(failure));
        setStage('review');
      },
    );
  };

  const runAfter = (which: Exclude<After, null>, call: () => Promise<RepoStatus>, mark: Partial<Result>) => {
    setAfter(which);
    setError('');
    call()
      .then(
        (next) => {
          if (!open.current) return;
          report(next);
          setResult((current) => current && { ...current, ...mark });
        },
        (failure: unknown) => open.current && setError(errorText(failure)),
      )
      .finally(() => open.current && setAfter(null));
  };
  const undo = () => {
    const outcome = result?.outcome;
    if (!canUndo(result) || !outcome?.base) return;
    runAfter('undo', () => git_ai_undo<RepoStatus>(repo.root, outcome.base!, outcome.created.at(-1)!.hash), { undone: true });
  };
  const pushNow = () => canPushAfter(result) && runAfter('push', () => git_push<RepoStatus>(repo.root), { pushed: true });

  // The running commit, undo or push must report back before the dialog goes.
  const locked = committing || after !== null;
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    event.stopPropagation();
    if (!analysing && !locked) onClose();
  };

  const pushBox = (
    <label className="check-row">
      <input type="checkbox" checked={push} disabled={analysing || committing} onChange={(event) => onSettings({ aiPush: event.target.checked })} />
      Push ao terminar
    </label>
  );

  return (
    <div onKeyDown={onKeyDown}>
      <Modal title={`Commitar por IA · ${repo.name}`} label="Commitar por IA" closeLabel="Fechar Commitar por IA" onClose={onClose} busy={locked}>
        <div className="modal-form ai-commit">
          {stage !== 'done' && working.length > 0 && <p className="git-warning">{workingNotice(working)}</p>}
          {(stage === 'setup' || analysing) && (
            <AiCommitSetup
              repo={repo}
              settings={settings}
              providers={providers}
              providersKnown={providersKnown}
              analysing={analysing}
              providerForm={providerForm}
              onProviderForm={setProviderForm}
              onProviders={setProviders}
              onSettings={onSettings}
            />
          )}
          {(stage === 'review' || committing) && plan && (
            <AiCommitReview plan={plan} review={review} committing={committing} onReview={setReview} />
          )}
          {stage === 'done' && result && (
            <div className="ai-commit-done">
              <ul className="ai-commit-created">
                {result.outcome.created.map((created) => (
                  <li key={created.hash}>
                    <code>{shortHash(created.hash)}</code> {subjectLine(created.message)}
                  </li>
                ))}
              </ul>
              <p>{doneLine(result, status.upstream)}</p>
              {result.outcome.error && (
                <p className="form-error" role="alert">
                  {result.outcome.error}
                </p>
              )}
            </div>
          )}
          {error && (
            <p className="form-error" role="alert">
              {error}
              {loginTool && (
                <>
                  {' '}
                  <button
                    type="button"
                    className="link-button"
                    onClick={() => {
                      onClose();
                      openAccounts(store, loginTool);
                    }}
                  >
                    Abrir Contas
                  </button>
                </>
              )}
            </p>
          )}
          <footer className="modal-actions">
            {(stage === 'setup' || analysing) && (
              <>
                {pushBox}
                <button type="button" className="btn-secondary" onClick={onClose}>
                  Cancelar
                </button>
                <button type="button" className="btn-primary" disabled={analysing || providerForm !== null || providerMissing} onClick={analyse}>
                  {analysing ? 'Analisando…' : analyseButton(repo.changes)}
                </button>
              </>
            )}
            {(stage === 'review' || committing) && (
              <>
                {pushBox}
                {blankMessage(review) && <span className="form-error">Todo commit marcado precisa de uma mensagem.</span>}
                <button type="button" className="btn-secondary" disabled={committing} onClick={() => setStage('setup')}>
                  Analisar de novo
                </button>
                <button type="button" className="btn-primary" disabled={committing || !canCommit(review)} onClick={commit}>
                  {commitButton(review, stage, push)}
                </button>
              </>
            )}
            {stage === 'done' && (
              <>
                {canUndo(result) && (
                  <button
                    type="button"
                    className="btn-secondary"
                    title="Volta o branch para antes desses commits; os arquivos continuam alterados"
                    disabled={after !== null}
                    onClick={undo}
                  >
                    {after === 'undo' ? 'Desfazendo…' : 'Desfazer commits'}
                  </button>
                )}
                {canPushAfter(result) && (
                  <button type="button" className="btn-secondary" disabled={after !== null} onClick={pushNow}>
                    {after === 'push' ? 'Enviando…' : 'Push'}
                  </button>
                )}
                <button type="button" className="btn-primary" disabled={after !== null} onClick={onClose}>
                  Fechar
                </button>
              </>
            )}
          </footer>
        </div>
      </Modal>
    </div>
  );
}
