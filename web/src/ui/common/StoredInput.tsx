// A text input of a stored value other than a card's own field (a header row,
// a card's authentication), edited as every stored field is (useStoredEdit).
// A password or token typed into it reaches the keyring only after a pause
// in typing: the autosave waits for one before it saves a card's secret.
import type { InputHTMLAttributes } from 'react';
import type { FieldEdit } from '../../core/actions/edits_from_seen';
import type { AppState } from '../../core/state/app_store';
import { isCommitEnter } from './enter_commits';
import { useStoredEdit } from './stored_edit';

type StoredInputProps = Omit<InputHTMLAttributes<HTMLInputElement>, 'value' | 'onChange'> & {
  // The stored text, read in every draw.
  select: (state: AppState) => string;
  write: (edit: FieldEdit<string>) => void;
};

export function StoredInput({ select, write, onBlur, onKeyDown, ...rest }: StoredInputProps) {
  const field = useStoredEdit(select, write);
  return (
    <input
      {...rest}
      value={field.value}
      onChange={(event) => field.edit(event.target.value)}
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
