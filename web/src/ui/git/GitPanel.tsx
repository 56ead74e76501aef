// The workspace's Git button in the top bar and its popover: the repositories
// of the workspace folder and of the instances' folders, with commit, push,
// pull, pull requests and opening a folder in an IDE.
import { GitBranch, RefreshCw, X } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { git_commit_push, git_pull, git_push, github_browse, github_pr_context, github_pr_open, ide_open } from '../../core/commands/git';
import { errorText } from '../../core/error_text';
import {
  commitDoneText,
  gitButtonText,
  mergedGitSettings,
  repoIde,
  reposWithChanges,
  withRepoIde,
  workingNames,
  workspaceIde,
} from '../../core/git/git_panel';
import type { PrContext, PullRequest, RepoStatus } from '../../core/git/git_records';
import { prDoneText } from '../../core/git/pr_form';
import type { GitSettings, Workspace } from '../../core/model/types';
import { showToast } from '../../core/notifications/toasts';
import { activeWorkspace, updateWorkspace } from '../../core/state/app_store';
import { useApp, useAppStore } from '../app_context';
import { lazyView } from '../common/lazy_view';
import { useEscape } from '../common/use_escape';
import { useOutsidePress } from '../common/use_outside_press';
import { IdePicker } from './IdePicker';
import { RepoEntry, type CommitDraft } from './RepoEntry';
import { useGitRepos } from './use_git_repos';

// The commit and pull-request dialogs load the first time one opens.
const AiCommitDialog = lazyView(() => import('./AiCommitDialog').then((module) => module.AiCommitDialog));
const PrDialog = lazyView(() => import('./PrDialog').then((module) => module.PrDialog));

// Shown while the active workspace has Git on; a new panel for each workspace.
export function WorkspaceGit() {
  const workspace = useApp(activeWorkspace);
  return workspace.git?.enabled ? <GitPanel key={workspace.id} workspace={workspace} /> : null;
}

export function GitPanel({ workspace }: { workspace: Workspace }) {
  const store = useAppStore();
  const [open, setOpen] = useState(false);
  const [draft, setDraft] = useState<CommitDraft | null>(null);
  const [prFor, setPrFor] = useState<RepoStatus | null>(null);
  const [aiFor, setAiFor] = useState<RepoStatus | null>(null);
  const git = useGitRepos(workspace, open);
  const box = useRef<HTMLDivElement>(null);
  const close = useCallback(() => setOpen(false), []);
  useOutsidePress(box, open, close, true);
  // The commit and pull-request dialogs keep their own Escape.
  useEscape(open && !aiFor && !prFor, close);
  // The settings screen (Contas, opened from the AI commit) shows alone.
  const settingsOpen = useApp((state) => state.settingsOpen);
  useEffect(() => {
    if (settingsOpen) close();
  }, [settingsOpen, close]);

  const settings = workspace.git;
  const ide = workspaceIde(settings, git.ides);
  const changeSettings = (change: Partial<GitSettings>) =>
    updateWorkspace(store, workspace.id, (current) => ({ ...current, git: mergedGitSettings(current.git, change) }));
  const openInIde = (executable: string, folder: string) => {
    if (!executable) return showToast(store, 'Nenhuma IDE encontrada. Escolha o executável da sua IDE.', 'error');
    ide_open(executable, folder).catch((failure: unknown) => showToast(store, errorText(failure), 'error'));
  };
  const failed = (text: string) => showToast(store, text, 'error');
  const browse = (pr: PullRequest) => github_browse(pr.url).catch((failure: unknown) => showToast(store, errorText(failure), 'error'));
  const commit = async (repo: RepoStatus, message: string) => {
    const done = await git.runAction(repo.root, () => git_commit_push<RepoStatus>(repo.root, message), () => commitDoneText(repo));
    if (done) setDraft(null);
  };
  const prDone = (repo: RepoStatus, pr: PullRequest, updated: boolean) => {
    setPrFor(null);
    showToast(store, `${repo.name}: ${prDoneText(pr, updated)}`);
    void git.reload();
    git.readContext(repo.root);
  };

  // The commit form goes once nothing is left to commit (a commit made before
  // its push failed, or made elsewhere).
  const draftRepo = git.repos.find((repo) => repo.root === draft?.root);
  useEffect(() => {
    if (draftRepo && draftRepo.changes === 0) setDraft(null);
  }, [draftRepo]);

  const changed = reposWithChanges(git.repos);
  return (
    <div className="git-panel-box" ref={box}>
      <button type="button" className="git-button" title="Git do workspace" aria-expanded={open} onClick={() => setOpen(!open)}>
        <GitBranch size={14} aria-hidden />
        <span>{gitButtonText(git.repos)}</span>
        {changed > 0 && <span className="badge">{changed}</span>}
      </button>
      {open && (
        <div className="git-panel" role="dialog" aria-label="Git">
          <header className="git-panel-header">
            <strong>Git · {workspace.name}</strong>
            <button type="button" className="icon-button" title="Atualizar" aria-label="Atualizar repositórios" onClick={git.refresh}>
              <RefreshCw size={14} className={git.loading ? 'spin' : undefined} aria-hidden />
            </button>
            <button type="button" className="icon-button" aria-label="Fechar Git" onClick={close}>
              <X size={14} aria-hidden />
            </button>
          </header>
          <div className="git-ide-row">
            <IdePicker
              ides={git.ides}
              value={ide}
              label="IDE padrão do workspace"
              onChange={(choice) => changeSettings({ ide: choice })}
              onPicked={git.loadIdes}
              onError={failed}
            />
            <button
              type="button"
              className="btn-secondary"
              disabled={!workspace.cwd}
              title={workspace.cwd ? `Abrir ${workspace.cwd}` : 'Defina a pasta do workspace'}
              onClick={() => openInIde(ide, workspace.cwd)}
            >
              Abrir workspace na IDE
            </button>
          </div>
          {git.repos.length === 0 ? (
            <p className="muted">{git.loading ? 'Procurando repositórios…' : 'Nenhum repositório Git na pasta do workspace ou das instâncias.'}</p>
          ) : (
            <ul className="git-repos">
              {git.repos.map((repo) => (
                <RepoEntry
                  key={repo.root}
                  repo={repo}
                  context={git.contexts[repo.root]}
                  busy={git.busyRoot === repo.root}
                  error={git.errors[repo.root]}
                  ides={git.ides}
                  workspaceIde={ide}
                  repoIde={settings?.repoIdes?.[repo.root] ?? ''}
                  working={workingNames(repo, workspace, git.states)}
                  draft={draft?.root === repo.root ? draft : null}
                  onDraft={setDraft}
                  onCommit={(message) => void commit(repo, message)}
                  onAiCommit={() => setAiFor(repo)}
                  onPush={() => void git.runAction(repo.root, () => git_push<RepoStatus>(repo.root), () => `${repo.name}: push concluído.`)}
                  onPull={() => void git.runAction(repo.root, () => git_pull<RepoStatus>(repo.root), () => `${repo.name}: atualizado.`)}
                  onPullRequest={() => setPrFor(repo)}
                  onBrowse={browse}
                  onOpenIde={() => openInIde(repoIde(settings, git.ides, repo.root), repo.root)}
                  onRepoIde={(choice) => changeSettings({ repoIdes: withRepoIde(settings?.repoIdes, repo.root, choice) })}
                  onIdePicked={git.loadIdes}
                  onError={failed}
                />
              ))}
            </ul>
          )}
        </div>
      )}
      {aiFor && (
        <AiCommitDialog
          repo={git.repos.find((repo) => repo.root === aiFor.root) ?? aiFor}
          settings={settings}
          working={workingNames(aiFor, workspace, git.states)}
          onSettings={changeSettings}
          onStatus={(status) => git.showStatus(aiFor.root, status)}
          onToast={(text) => showToast(store, text)}
          onClose={() => setAiFor(null)}
        />
      )}
      {prFor && (
        <PrDialog
          name={prFor.name}
          load={() => github_pr_context<PrContext>(prFor.root)}
          submit={(request) => github_pr_open<PullRequest>(prFor.root, request)}
          isolated={false}
          initialTitle=""
          initialBody=""
          onDone={(pr, updated) => prDone(prFor, pr, updated)}
          onClose={() => setPrFor(null)}
        />
      )}
    </div>
  );
}
