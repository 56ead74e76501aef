// A drop-down for a choice from a short list, driven by the keyboard or the pointer.
import { Check, ChevronDown } from 'lucide-react';
import { useCallback, useEffect, useId, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { initialHighlight, moveHighlight, opensUpward, roomAround, typeAhead, type PickerOption } from './option_picker_logic';
import { useOutsidePress } from './use_outside_press';

interface Props {
  value: string;
  onChange: (value: string) => void;
  options: readonly PickerOption[];
  label: string;
  caption?: string;
  icon?: ReactNode;
  compact?: boolean;
}

export function OptionPicker({ value, onChange, options, label, caption, icon, compact }: Props) {
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState(-1);
  const [upward, setUpward] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const listId = useId();
  const close = useCallback(() => setOpen(false), []);
  useOutsidePress(root, open, close);

  useEffect(() => {
    if (open) list.current?.children[highlight + (caption ? 1 : 0)]?.scrollIntoView({ block: 'nearest' });
  }, [open, highlight, caption]);

  const openList = () => {
    setHighlight(initialHighlight(options, value));
    const room = roomAround(field.current!);
    setUpward(opensUpward(options.length, room.below, room.above));
    setOpen(true);
  };

  const choose = (index: number) => {
    const option = options[index];
    if (!option || option.disabled) return;
    onChange(option.value);
    setOpen(false);
    field.current?.focus();
  };

  const onKeyDown = (event: KeyboardEvent) => {
    const { key } = event;
    if (!open) {
      if (key === 'ArrowDown' || key === 'ArrowUp') {
        event.preventDefault();
        openList();
      }
      return;
    }
    if (key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      setOpen(false);
    } else if (key === 'ArrowDown' || key === 'ArrowUp') {
      event.preventDefault();
      setHighlight((from) => moveHighlight(options, from, key === 'ArrowDown' ? 1 : -1));
    } else if (key === 'Enter' || key === ' ') {
      event.preventDefault();
      choose(highlight);
    } else if (key === 'Tab') {
      setOpen(false);
    } else if (key.length === 1) {
      setHighlight((from) => typeAhead(options, from, key));
    }
  };

  const current = options.find((option) => option.value === value);
  return (
    <div
      ref={root}
      className={`picker${compact ? ' compact' : ''}`}
      onBlur={(event) => {
        if (!root.current?.contains(event.relatedTarget as Node)) setOpen(false);
      }}
    >
      <button
        ref={field}
        type="button"
        className="picker-field"
        aria-label={label}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? listId : undefined}
        onClick={() => (open ? setOpen(false) : openList())}
        onKeyDown={onKeyDown}
      >
        {icon}
        <span className="picker-value">{current?.label ?? ''}</span>
        <ChevronDown size={14} aria-hidden />
      </button>
      {open && (
        <ul
          ref={list}
          id={listId}
          role="listbox"
          aria-label={label}
          className={`picker-list${upward ? ' upward' : ''}`}
          onMouseDown={(event) => event.preventDefault()}
        >
          {caption && <li className="picker-caption eyebrow">{caption}</li>}
          {options.map((option, index) => (
            <li
              key={option.value}
              role="option"
              aria-selected={option.value === value}
              aria-disabled={option.disabled || undefined}
              className={`picker-option${index === highlight ? ' highlighted' : ''}`}
              onMouseEnter={() => !option.disabled && setHighlight(index)}
              onClick={() => choose(index)}
            >
              <span className="picker-option-text">
                <span className="picker-option-label">{option.label}</span>
                {option.description && <span className="picker-option-description">{option.description}</span>}
              </span>
              {option.value === value && <Check size={14} aria-hidden />}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
