// A browser card on the canvas: the card's headless browser, live, driven
// with the mouse, the wheel, the keyboard and paste, with an address bar.
import { NodeResizer, type NodeProps } from '@xyflow/react';
import { ArrowLeft, ArrowRight, Globe, Play, RotateCw, Square } from 'lucide-react';
import { useRef, useState, type KeyboardEvent, type PointerEvent, type WheelEvent } from 'react';
import { isShell } from '../../../core/commands/bridge';
import {
  addressShown,
  addressToOpen,
  buttonName,
  heldButton,
  keyEvent,
  modifiersOf,
  pictureFraction,
} from '../../../core/browser/browser_input';
import type { BrowserCard } from '../../../core/model/types';
import { ExpandButton } from '../../common/ExpandButton';
import { useExpansion } from '../../common/expansion';
import type { CardFlowNode } from '../card_registry';
import { useRemeasure } from '../use_remeasure';
import { BROWSER_MIN_SIZE } from './browser_sizes';
import { STATUS_TEXT, useBrowserCard } from './use_browser_card';

const MOVE_EVERY_MS = 40;
export const NO_BROWSER_TEXT = 'Chrome ou Edge não encontrado. Instale o Google Chrome para usar o card de navegador.';

function headerNote(card: BrowserCard, title: string, linked: number): string {
  if (title) return title;
  if (card.description.trim()) return card.description;
  if (linked === 0) return 'Ligue a um terminal para o agente usar';
  return linked === 1 ? '1 instância usa' : `${linked} instâncias usam`;
}

export function BrowserNode({ id, data, selected }: NodeProps<CardFlowNode>) {
  const card = data.card as BrowserCard;
  const picture = useRef<HTMLImageElement>(null);
  const viewport = useRef<HTMLDivElement>(null);
  const lastMove = useRef(0);
  const { endpoint, status, error, page, framed, available, session, start, stop } = useBrowserCard(card.id, card.url, picture);
  const [address, setAddress] = useState('');
  const [editing, setEditing] = useState(false);
  const { expandedId } = useExpansion();
  const expanded = expandedId === id;
  useRemeasure(id, data);

  const live = status === 'live';
  const shell = isShell();
  const name = card.name.trim() || 'Navegador';

  // The device point under the pointer, or null over the letterbox.
  const pointAt = (event: { clientX: number; clientY: number }) => {
    const box = viewport.current?.getBoundingClientRect();
    const image = picture.current;
    const current = session.current;
    if (!box || !image || !current) return null;
    const natural = { width: image.naturalWidth, height: image.naturalHeight };
    const fraction = pictureFraction(event.clientX, event.clientY, box, natural);
    return fraction && current.point(fraction.fx, fraction.fy);
  };

  const mouse = (type: string, event: PointerEvent<HTMLDivElement>, button: string, clickCount: number) => {
    const point = pointAt(event);
    if (!point || !live) return;
    session.current?.input('Input.dispatchMouseEvent', {
      type,
      ...point,
      button,
      buttons: event.buttons,
      clickCount,
      modifiers: modifiersOf(event),
    });
  };

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (!live) return;
    viewport.current?.focus({ preventScroll: true });
    event.currentTarget.setPointerCapture(event.pointerId);
    mouse('mousePressed', event, buttonName(event.button), Math.max(event.detail, 1));
  };
  const onPointerUp = (event: PointerEvent<HTMLDivElement>) =>
    mouse('mouseReleased', event, buttonName(event.button), Math.max(event.detail, 1));
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    const now = performance.now();
    if (now - lastMove.current < MOVE_EVERY_MS) return;
    lastMove.current = now;
    mouse('mouseMoved', event, heldButton(event.buttons), 0);
  };
  const onWheel = (event: WheelEvent<HTMLDivElement>) => {
    const point = pointAt(event);
    if (!point || !live) return;
    session.current?.input('Input.dispatchMouseEvent', {
      type: 'mouseWheel',
      ...point,
      deltaX: event.deltaX,
      deltaY: event.deltaY,
      modifiers: modifiersOf(event),
    });
  };
  const onKey = (kind: 'down' | 'up') => (event: KeyboardEvent<HTMLDivElement>) => {
    if (!live) return;
    const params = keyEvent(kind, event);
    if (!params) return;
    event.preventDefault();
    event.stopPropagation();
    session.current?.input('Input.dispatchKeyEvent', params);
  };

  const submit = () => {
    const url = addressToOpen(address);
    if (!url) return;
    setEditing(false);
    session.current?.navigate(url);
  };

  const placeholder = () => {
    if (!shell) return <p>O navegador funciona no app desktop.</p>;
    const retry = (text: string) => (
      <>
        <p className="browser-error" role="alert">
          {text}
        </p>
        <button type="button" className="btn-secondary nodrag" onClick={start}>
          Tentar de novo
        </button>
      </>
    );
    if (status === 'error') return retry(error);
    if (status === 'stopped' && !available) return retry(NO_BROWSER_TEXT);
    if (status === 'stopped')
      return (
        <>
          <p>{card.url.trim() ? `Abre em ${card.url.trim()}` : 'Um Chrome só deste card, com perfil próprio.'}</p>
          <button type="button" className="btn-primary nodrag" onClick={start}>
            Iniciar navegador
          </button>
          <p className="browser-note">Também inicia sozinho quando um agente ligado precisa dele.</p>
        </>
      );
    return <p>{STATUS_TEXT[status]}</p>;
  };

  return (
    <>
      <NodeResizer
        isVisible={selected && !expanded}
        minWidth={BROWSER_MIN_SIZE.width}
        minHeight={BROWSER_MIN_SIZE.height}
        color="var(--accent)"
      />
      <div className={`browser-card${selected ? ' selected' : ''}`} role="group" aria-label={`Navegador ${name}`}>
        <header className="browser-header">
          <Globe size={14} aria-hidden />
          <span className="browser-name">{name}</span>
          <span className="browser-title">{headerNote(card, page.title, data.linked)}</span>
          <span className={`browser-status status-${status}`} role="status">
            {STATUS_TEXT[status]}
          </span>
          <span className="header-actions nodrag">
            {shell &&
              (endpoint ? (
                <button type="button" className="icon-button" aria-label="Parar o navegador" title="Parar o navegador" onClick={() => void stop()}>
                  <Square size={14} aria-hidden />
                </button>
              ) : (
                <button
                  type="button"
                  className="icon-button"
                  aria-label="Iniciar o navegador"
                  title="Iniciar o navegador"
                  disabled={status === 'starting'}
                  onClick={start}
                >
                  <Play size={14} aria-hidden />
                </button>
              ))}
            <ExpandButton id={id} name={name} />
          </span>
        </header>
        <form
          className="browser-bar nodrag"
          onSubmit={(event) => {
            event.preventDefault();
            submit();
          }}
        >
          <button type="button" className="icon-button" aria-label="Voltar" disabled={!live} onClick={() => session.current?.history('back')}>
            <ArrowLeft size={14} aria-hidden />
          </button>
          <button type="button" className="icon-button" aria-label="Avançar" disabled={!live} onClick={() => session.current?.history('forward')}>
            <ArrowRight size={14} aria-hidden />
          </button>
          <button type="button" className="icon-button" aria-label="Recarregar" disabled={!live} onClick={() => session.current?.reload()}>
            <RotateCw size={14} aria-hidden />
          </button>
          <input
            className="browser-address"
            aria-label="Endereço"
            spellCheck={false}
            disabled={!live}
            value={editing ? address : addressShown(page.url)}
            onFocus={() => {
              setAddress(addressShown(page.url));
              setEditing(true);
            }}
            onChange={(event) => setAddress(event.target.value)}
            onBlur={() => setEditing(false)}
          />
        </form>
        <div
          ref={viewport}
          className="browser-viewport nodrag nopan nowheel"
          tabIndex={live ? 0 : -1}
          aria-label="Página do navegador"
          onPointerDown={onPointerDown}
          onPointerUp={onPointerUp}
          onPointerMove={onPointerMove}
          onWheel={onWheel}
          onKeyDown={onKey('down')}
          onKeyUp={onKey('up')}
          onPaste={(event) => {
            if (!live) return;
            const text = event.clipboardData.getData('text/plain');
            event.preventDefault();
            if (text) session.current?.input('Input.insertText', { text });
          }}
          onContextMenu={(event) => event.preventDefault()}
        >
          <img ref={picture} className="browser-picture" alt="" hidden={!(live && framed)} draggable={false} />
          {!(live && framed) && <div className="browser-placeholder">{placeholder()}</div>}
        </div>
      </div>
    </>
  );
}
