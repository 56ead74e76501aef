// A one-line field for a column's name that gives its text once: on Enter or
// on leaving it (`commit`), or not at all on Escape (`cancel`). A commit that
// answers false keeps the field for another try.
import { useRef, useState } from 'react';
import { isCommitEnter } from '../common/enter_commits';

export const COLUMN_NAME_MAX = 60;

interface Props {
  initial: string;
  label: string;
  placeholder?: string;
  commit: (text: string) => void | Promise<boolean>;
  cancel: () => void;
}

export function ColumnNameField({ initial, label, placeholder, commit, cancel }: Props) {
  const [text, setText] = useState(initial);
  // Enter and the blur that follows it give the text once.
  const done = useRef(false);
  const finish = (give: boolean) => {
    if (done.current) return;
    done.current = true;
    if (!give) return cancel();
    void Promise.resolve(commit(text)).then((kept) => {
      if (kept === false) done.current = false;
    });
  };
  return (
    <input
      className="board-name-field"
      autoFocus
      maxLength={COLUMN_NAME_MAX}
      aria-label={label}
      placeholder={placeholder}
      value={text}
      onChange={(event) => setText(event.target.value)}
      onBlur={() => finish(true)}
      onKeyDown={(event) => {
        if (isCommitEnter(event)) {
          event.preventDefault();
          finish(true);
        } else if (event.key === 'Escape') {
          event.preventDefault();
          event.stopPropagation();
          finish(false);
        }
      }}
    />
  );
}
