// A model field that takes any identifier typed and suggests what a catalogue
// offers: a text input with a list below it.
import { Check, ChevronDown, Cpu } from 'lucide-react';
import { useCallback, useEffect, useId, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { MODEL_TEXT_MAX, modelEntries, type EmptyChoice } from '../../core/agent/model_picker_entries';
import type { ModelChoice } from '../../core/agent/model_names';
import { useOutsidePress } from '../common/use_outside_press';
import { isComposing } from '../common/enter_commits';

const CLI_DEFAULT: EmptyChoice = { label: 'Padrão da CLI', hint: 'Usar a configuração da ferramenta' };

interface Props {
  value: string;
  onChange: (value: string) => void;
  options: readonly ModelChoice[];
  label?: string;
  caption?: string;
  placeholder?: string;
  // null: no empty choice is offered.
  empty?: EmptyChoice | null;
  listLabel?: string;
  icon?: ReactNode;
}

export function ModelPicker({
  value,
  onChange,
  options,
  label = 'Modelo da instância',
  caption = 'MODELO DA INSTÂNCIA',
  placeholder = 'Padrão da CLI',
  empty = CLI_DEFAULT,
  listLabel = 'Modelos disponíveis',
  icon = <Cpu size={14} aria-hidden />,
}: Props) {
  const [open, setOpen] = useState(false);
  const [filtering, setFiltering] = useState(false);
  const [highlight, setHighlight] = useState(0);
  const root = useRef<HTMLDivElement>(null);
  const input = useRef<HTMLInputElement>(null);
  const baseId = useId();
  const close = useCallback(() => setOpen(false), []);
  useOutsidePress(root, open, close);

  const entries = modelEntries(options, value, filtering, empty);
  const shown = Math.min(highlight, entries.length - 1);

  useEffect(() => {
    if (open) document.getElementById(`${baseId}-${shown}`)?.scrollIntoView({ block: 'nearest' });
  }, [open, shown, baseId]);

  const showAll = () => {
    setFiltering(false);
    setHighlight(0);
    setOpen(true);
  };
  const choose = (index: number) => {
    const entry = entries[index];
    if (!entry) return;
    onChange(entry.value);
    setOpen(false);
    input.current?.focus();
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (isComposing(event)) return;
    const { key } = event;
    if (key === 'Escape' && open) {
      event.preventDefault();
      event.stopPropagation();
      setOpen(false);
    } else if (key === 'ArrowDown' || key === 'ArrowUp') {
      event.preventDefault();
      if (!open) return showAll();
      const step = key === 'ArrowDown' ? 1 : -1;
      const count = entries.length;
      if (count) setHighlight((((shown + step) % count) + count) % count);
    } else if (key === 'Enter' && open) {
      event.preventDefault();
      choose(shown);
    }
  };

  return (
    <div
      ref={root}
      className="model-picker"
      onBlur={(event) => {
        if (!root.current?.contains(event.relatedTarget as Node)) setOpen(false);
      }}
    >
      <div className="model-picker-field">
        {icon}
        <input
          ref={input}
          role="combobox"
          aria-label={label}
          aria-autocomplete="list"
          aria-expanded={open}
          aria-controls={open ? `${baseId}-list` : undefined}
          aria-activedescendant={open && entries.length ? `${baseId}-${shown}` : undefined}
          autoComplete="off"
          spellCheck={false}
          maxLength={MODEL_TEXT_MAX}
          placeholder={placeholder}
          value={value}
          onChange={(event) => {
            onChange(event.target.value);
            setFiltering(true);
            setHighlight(0);
            setOpen(true);
          }}
          onKeyDown={onKeyDown}
        />
        <button
          type="button"
          className="icon-button"
          aria-label="Mostrar modelos"
          title="Mostrar modelos"
          tabIndex={-1}
          onMouseDown={(event) => event.preventDefault()}
          onClick={() => {
            if (open) setOpen(false);
            else showAll();
            input.current?.focus();
          }}
        >
          <ChevronDown size={14} aria-hidden />
        </button>
      </div>
      {open && (
        <ul
          id={`${baseId}-list`}
          role="listbox"
          aria-label={listLabel}
          className="picker-list"
          onMouseDown={(event) => event.preventDefault()}
        >
          <li className="picker-caption eyebrow" role="presentation">
            {caption}
          </li>
          {entries.map((entry, index) => (
            <li
              key={`${index}:${entry.value}`}
              id={`${baseId}-${index}`}
              role="option"
              aria-selected={entry.selected}
              className={`picker-option${index === shown ? ' highlighted' : ''}`}
              onMouseEnter={() => setHighlight(index)}
              onClick={() => choose(index)}
            >
              <span className="picker-option-text">
                <strong className="picker-option-label">{entry.label}</strong>
                {entry.hint && <span className="picker-option-description">{entry.hint}</span>}
              </span>
              {entry.selected && <Check size={14} aria-hidden />}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
