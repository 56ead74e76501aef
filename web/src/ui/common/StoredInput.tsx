// A text input of a stored value other than a card's own field (a header row,
// a card's authentication), edited as every field is (held_field), and written
// after a pause in typing, timed by its last key: a password or token (a
// header's value may be one) reaches the card whole, not key by key, and the
// keyring only after a pause in typing (the autosave waits for one before it
// saves a card's secret).
import { useRef, type InputHTMLAttributes } from 'react';
import type { FieldEdit } from '../../core/actions/edits_from_seen';
import type { AppState } from '../../core/state/app_store';
import type { ValuePath } from '../../core/model/snapshot_rebase';
import { useApp, usePage } from '../app_context';
import { isCommitEnter } from './enter_commits';
import { asText, useHeldField } from './held_field';
import { useKeptCaret } from './kept_caret';

type StoredInputProps = Omit<InputHTMLAttributes<HTMLInputElement>, 'value' | 'onChange'> & {
  // The stored text, read in every draw, and where it sits in the snapshot.
  select: (state: AppState) => string;
  path: ValuePath;
  write: (edit: FieldEdit<string>) => void;
};

export function StoredInput({ select, path, write, onBlur, onKeyDown, onSelect, ...rest }: StoredInputProps) {
  const page = usePage();
  const field = useHeldField({
    stored: { value: useApp(select), at: page.editedAt(path) },
    ...asText,
    writes: 'pause',
    write,
    path,
    yielded: () => page.gaveWay([path]),
  });
  const input = useRef<HTMLInputElement>(null);
  const keepCaret = useKeptCaret(input, field.value);
  return (
    <input
      {...rest}
      ref={input}
      value={field.value}
      onChange={(event) => {
        keepCaret(event);
        field.edit(event.target.value);
      }}
      onSelect={(event) => {
        keepCaret(event);
        onSelect?.(event);
      }}
      onBlur={(event) => {
        field.commit();
        onBlur?.(event);
      }}
      onKeyDown={(event) => {
        if (isCommitEnter(event)) event.currentTarget.blur();
        onKeyDown?.(event);
      }}
    />
  );
}
