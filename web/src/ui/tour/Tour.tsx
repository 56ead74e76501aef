// The first-run tour over the window: each step dims the page, lights one
// element and explains it in a balloon beside it. Any way out marks it seen.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { balloonPlacement, spotlight, TOUR_STEPS, tourMarkSeen, type Box } from '../../core/tour/tour';
import { useApp, usePage } from '../app_context';
import { useFocusTrap } from '../common/use_focus_trap';

// The lit element's box, unless it is hidden or not drawn.
function targetBox(target: string | null): Box | null {
  const element = target ? document.querySelector(`[data-tour="${target}"]`) : null;
  if (!element || getComputedStyle(element).visibility === 'hidden') return null;
  const { left, top, width, height } = element.getBoundingClientRect();
  return spotlight({ left, top, width, height });
}

// The page dimmed around the lit box, in four panels: a shadow spread over
// the whole window was cut short by WebKit, leaving a band undimmed.
function TourDim({ box }: { box: Box }) {
  const top = Math.max(0, box.top);
  const bottom = Math.max(0, box.top + box.height);
  const right = Math.max(0, box.left + box.width);
  const panels = [
    { left: 0, top: 0, right: 0, height: top },
    { left: 0, top: bottom, right: 0, bottom: 0 },
    { left: 0, top, width: Math.max(0, box.left), height: bottom - top },
    { left: right, top, right: 0, height: bottom - top },
  ];
  return panels.map((style, index) => <div key={index} className="tour-dim" style={style} aria-hidden />);
}

export function Tour() {
  const open = useApp((state) => state.tourOpen);
  return open ? <TourOverlay /> : null;
}

function TourOverlay() {
  const { store, storage } = usePage();
  const [step, setStep] = useState(0);
  const [lit, setLit] = useState<Box | null>(null);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  const balloon = useRef<HTMLDivElement>(null);
  const primary = useRef<HTMLButtonElement>(null);
  useFocusTrap(balloon);
  const { target, title, text } = TOUR_STEPS[step];
  const last = step === TOUR_STEPS.length - 1;

  const close = useCallback(() => {
    store.setState({ tourOpen: false });
    void tourMarkSeen(storage);
  }, [store, storage]);

  // Escape is the tour's before any other handler of the window.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopImmediatePropagation();
      close();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [close]);

  // Measured before the step is painted, and again as the window changes size.
  useLayoutEffect(() => {
    const measure = () => {
      const box = targetBox(target);
      setLit(box);
      const { offsetWidth, offsetHeight } = balloon.current ?? { offsetWidth: 0, offsetHeight: 0 };
      setPlace(box ? balloonPlacement(box, offsetWidth, offsetHeight, window.innerWidth, window.innerHeight) : null);
    };
    measure();
    window.addEventListener('resize', measure);
    return () => window.removeEventListener('resize', measure);
  }, [target]);

  useEffect(() => primary.current?.focus(), [step]);

  return (
    <div className={`tour${lit ? '' : ' tour-dimmed'}`}>
      {lit && <TourDim box={lit} />}
      {lit && <div className="tour-spotlight" style={{ left: lit.left, top: lit.top, width: lit.width, height: lit.height }} aria-hidden />}
      <div
        ref={balloon}
        className={`tour-balloon${place ? '' : ' centred'}`}
        style={place ?? undefined}
        role="dialog"
        aria-modal="true"
        aria-label="Tutorial"
      >
        <p className="tour-text">
          {title && <strong>{title} </strong>}
          {text}
        </p>
        <footer className="tour-footer">
          <span className="tour-count muted">
            {step + 1} de {TOUR_STEPS.length}
          </span>
          <button type="button" className="link-button" onClick={close}>
            Pular
          </button>
          {step > 0 && (
            <button type="button" className="btn-secondary" onClick={() => setStep(step - 1)}>
              Voltar
            </button>
          )}
          <button ref={primary} type="button" className="btn-primary" onClick={() => (last ? close() : setStep(step + 1))}>
            {step === 0 ? 'Começar' : last ? 'Concluir' : 'Próximo'}
          </button>
        </footer>
      </div>
    </div>
  );
}
