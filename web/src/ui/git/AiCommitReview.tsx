// The proposed commits under review: each with its check box, message, the
// AI's summary and its files, which can be moved to another commit.
import {
  changeCommit,
  fileCount,
  fileStatusLabel,
  moveFile,
  NEW_COMMIT,
  reviewIntro,
  type Review,
  type ReviewCommit,
} from '../../core/git/ai_commit';
import type { CommitPlan } from '../../core/git/git_records';
import { OptionPicker } from '../common/OptionPicker';

interface Props {
  plan: CommitPlan;
  review: Review;
  committing: boolean;
  onReview: (change: (current: Review) => Review) => void;
}

export function AiCommitReview({ plan, review, committing, onReview }: Props) {
  const targets = [...review.commits.map((commit, index) => ({ value: String(commit.id), label: `Commit ${index + 1}` })), { value: NEW_COMMIT, label: 'Novo commit' }];
  const move = (path: string, value: string) => onReview((current) => moveFile(current, path, value === NEW_COMMIT ? NEW_COMMIT : Number(value)));
  return (
    <fieldset className="ai-commit-review" disabled={committing}>
      <p className="muted">{reviewIntro(review, plan)}</p>
      <ol className="ai-commit-list">
        {review.commits.map((commit, index) => (
          <ProposedCommit key={commit.id} commit={commit} number={index + 1} plan={plan} targets={targets} onReview={onReview} onMove={move} />
        ))}
      </ol>
    </fieldset>
  );
}

interface CommitProps {
  commit: ReviewCommit;
  number: number;
  plan: CommitPlan;
  targets: { value: string; label: string }[];
  onReview: Props['onReview'];
  onMove: (path: string, value: string) => void;
}

function ProposedCommit({ commit, number, plan, targets, onReview, onMove }: CommitProps) {
  const change = (patch: Parameters<typeof changeCommit>[2]) => onReview((current) => changeCommit(current, commit.id, patch));
  return (
    <li className={`ai-commit-entry${commit.include ? '' : ' skipped'}`}>
      <div className="ai-commit-entry-head">
        <label className="check-row">
          <input type="checkbox" checked={commit.include} onChange={(event) => change({ include: event.target.checked })} />
          Commit {number}
        </label>
        <span className="muted">{fileCount(commit.files.length)}</span>
      </div>
      <textarea
        rows={2}
        aria-label={`Mensagem do commit ${number}`}
        placeholder="Mensagem do commit"
        value={commit.message}
        onChange={(event) => change({ message: event.target.value })}
      />
      {commit.summary && <p className="ai-commit-summary muted">{commit.summary}</p>}
      <ul className="ai-commit-files">
        {commit.files.map((path) => {
          const file = plan.files.find((entry) => entry.path === path);
          return (
            <li key={path}>
              <span className="ai-commit-status">{fileStatusLabel(file)}</span>
              <span className="ai-commit-path">
                {file?.oldPath ? `${file.oldPath} → ` : ''}
                {path}
              </span>
              <OptionPicker label={`Mover ${path}`} value={String(commit.id)} options={targets} compact onChange={(value) => onMove(path, value)} />
            </li>
          );
        })}
      </ul>
    </li>
  );
}
