// The suggestion menu above the composer's field: commands, arguments or files.
import { useEffect, useRef } from 'react';
import type { SuggestionMenu } from '../../core/composer/suggestions';

interface Props {
  menu: SuggestionMenu;
  highlight: number;
  onPoint: (index: number) => void;
  onChoose: (index: number) => void;
}

export function ComposerMenu({ menu, highlight, onPoint, onChoose }: Props) {
  const list = useRef<HTMLUListElement>(null);
  useEffect(() => {
    list.current?.children[highlight]?.scrollIntoView?.({ block: 'nearest' });
  }, [highlight, menu]);
  return (
    <div className="slash-suggest composer-menu nowheel" role="listbox" aria-label={menu.label}>
      <ul ref={list}>
        {menu.items.map((item, index) => (
          <li
            key={`${index}:${item.value}`}
            role="option"
            aria-selected={index === highlight}
            className={index === highlight ? 'active' : undefined}
            onPointerEnter={() => onPoint(index)}
            onMouseDown={(event) => {
              // The field keeps the focus; a press chooses like Enter.
              event.preventDefault();
              onChoose(index);
            }}
          >
            <span className="suggest-label">{item.label}</span>
            {item.hint && <em className="suggest-hint">{item.hint}</em>}
            {item.detail && <span className="suggest-detail">{item.detail}</span>}
            {index === highlight && <kbd>Tab</kbd>}
          </li>
        ))}
      </ul>
      {menu.note && <div className="suggest-note">{menu.note}</div>}
    </div>
  );
}
