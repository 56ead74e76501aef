// An on/off setting with its title and a description that follows its state.
import { useId } from 'react';

interface Props {
  title: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
  whenOn: string;
  whenOff: string;
  // When the title is not the name assistive technology should read.
  ariaLabel?: string;
  disabled?: boolean;
}

export function Switch({ title, checked, onChange, whenOn, whenOff, ariaLabel, disabled = false }: Props) {
  const id = useId();
  return (
    <label className={`switch-row${disabled ? ' disabled' : ''}`} htmlFor={id}>
      <span className="switch-text">
        <span className="switch-title">{title}</span>
        <span className="muted">{checked ? whenOn : whenOff}</span>
      </span>
      <input
        id={id}
        type="checkbox"
        role="switch"
        className="switch"
        aria-label={ariaLabel}
        checked={checked}
        disabled={disabled}
        onChange={(event) => onChange(event.target.checked)}
      />
    </label>
  );
}
