// An input whose text reaches the page's state only when its edit ends: the
// field is left, Enter is pressed, the view closes or the page goes away.
// A password or token typed into one thus goes to the back end (and to the
// system keyring, which may ask to be unlocked) once per edit, never while
// the user types.
import { useEffect, useRef, useState, type InputHTMLAttributes } from 'react';
import { isCommitEnter } from './enter_commits';
import { useHeldEdit } from './held_edit';

type DraftInputProps = Omit<InputHTMLAttributes<HTMLInputElement>, 'value' | 'onChange'> & {
  value: string;
  onCommit: (value: string) => void;
};

export function DraftInput({ value, onCommit, onBlur, onKeyDown, ...rest }: DraftInputProps) {
  const [draft, setDraft] = useState(value);
  const editing = useRef(false);
  const latest = useRef({ draft, value, onCommit });
  latest.current = { draft, value, onCommit };
  // A change from elsewhere shows unless the user is typing over it.
  useEffect(() => {
    if (!editing.current) setDraft(value);
  }, [value]);
  const send = () => {
    const { draft: typed, value: held, onCommit: store } = latest.current;
    if (typed !== held) store(typed);
  };
  const commit = () => {
    editing.current = false;
    send();
  };
  useHeldEdit(commit, send);
  return (
    <input
      {...rest}
      value={draft}
      onChange={(event) => {
        editing.current = true;
        setDraft(event.target.value);
      }}
      onBlur={(event) => {
        commit();
        onBlur?.(event);
      }}
      onKeyDown={(event) => {
        if (isCommitEnter(event)) event.currentTarget.blur();
        onKeyDown?.(event);
      }}
    />
  );
}
