// The IDE drop-down of the Git panel: the detected IDEs, a kept choice that is
// no longer detected, and "Outro executável…", which asks the desktop file
// chooser; the back end keeps the chosen executable among the IDEs it offers.
import type { IdeEntry } from '../../core/commands/git';
import { openDialog } from '../../core/commands/bridge';
import { errorText } from '../../core/error_text';
import { ideChoices, OTHER_IDE } from '../../core/git/git_panel';
import { OptionPicker } from '../common/OptionPicker';

interface Props {
  ides: IdeEntry[];
  value: string;
  label: string;
  // The workspace IDE's label, for a repository's picker.
  inherited?: string;
  compact?: boolean;
  onChange: (ide: string) => void;
  // After the back end kept a picked executable, or refused it.
  onPicked: () => void;
  onError: (text: string) => void;
}

export function IdePicker({ ides, value, label, inherited, compact = false, onChange, onPicked, onError }: Props) {
  const choose = async (choice: string) => {
    if (choice !== OTHER_IDE) return onChange(choice);
    try {
      const picked = await openDialog({ save: false, directory: false, title: 'Escolher o executável da IDE', defaultPath: null, remember: 'ide' });
      if (!picked) return;
      onPicked();
      onChange(picked);
    } catch (failure) {
      onError(errorText(failure));
    }
  };
  return (
    <OptionPicker
      value={value}
      onChange={(choice) => void choose(choice)}
      options={ideChoices(ides, value, inherited ?? null, compact)}
      label={label}
      caption="IDE"
      compact={compact}
    />
  );
}
