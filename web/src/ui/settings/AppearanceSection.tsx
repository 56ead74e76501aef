// Theme, accent and the conversation and notification switches; each choice
// applies at once.
import { ACCENTS, THEMES } from '../../core/model/snapshot';
import type { Accent, NotificationSettings, Theme } from '../../core/model/types';
import { notificationSettings } from '../../core/platform';
import { accentPalette } from '../../core/model/theme';
import { useApp, useAppStore } from '../app_context';
import { ChoiceButton } from '../common/ChoiceButton';
import { Switch } from '../common/Switch';

const THEME_TEXTS: Record<Theme, { name: string; hint: string }> = {
  light: { name: 'Claro', hint: 'Branco, leve e com cores suaves' },
  dim: { name: 'Grafite', hint: 'Cinza escuro, mais suave que o Escuro' },
  dark: { name: 'Escuro', hint: 'Fundo escuro e acentos na cor escolhida' },
};

const ACCENT_NAMES: Record<Accent, string> = {
  lime: 'Verde-limão',
  blue: 'Azul',
  violet: 'Violeta',
  pink: 'Rosa',
  orange: 'Laranja',
  teal: 'Turquesa',
};

const NOTIFICATION_TEXTS: Record<keyof NotificationSettings, { title: string; on: string; off: string }> = {
  done: {
    title: 'Avisar quando um agente terminar',
    on: 'Avisa quando um agente conclui a tarefa: notificação do sistema com o Kestrova em segundo plano, ou um aviso no canto da janela se o card estiver em outro workspace.',
    off: 'Nenhum aviso quando um agente conclui a tarefa.',
  },
  question: {
    title: 'Avisar quando um agente perguntar',
    on: 'Avisa quando um agente faz uma pergunta, pede permissão ou o fluxo para esperando você: notificação do sistema em segundo plano, ou um aviso no canto da janela se o card estiver em outro workspace.',
    off: 'Nenhum aviso quando um agente faz uma pergunta ou pede permissão.',
  },
  error: {
    title: 'Avisar quando um agente der erro',
    on: 'Avisa quando um agente para com erro: notificação do sistema em segundo plano, ou um aviso no canto da janela se o card estiver em outro workspace.',
    off: 'Nenhum aviso quando um agente para com erro.',
  },
};

export function AppearanceSection() {
  const store = useAppStore();
  const theme = useApp((state) => state.theme);
  const accent = useApp((state) => state.accent);
  const showFlowReport = useApp((state) => state.showFlowReport);
  const compactTools = useApp((state) => state.compactTools);
  const notifications = useApp((state) => state.notifications);

  return (
    <section className="settings-section">
      <span className="eyebrow">Do seu jeito</span>
      <h1>Aparência</h1>
      <p className="settings-subtitle">
        Escolha o tema e a cor de destaque do seu workspace. A preferência é salva automaticamente.
      </p>
      <div className="theme-choices" role="radiogroup" aria-label="Tema">
        {THEMES.map((choice) => (
          <ChoiceButton
            key={choice}
            chosen={theme === choice}
            className="theme-choice"
            onClick={() => store.setState({ theme: choice })}
          >
            <span className={`theme-preview theme-preview-${choice}`} aria-hidden>
              <span />
              <span />
            </span>
            <span className="theme-name">{THEME_TEXTS[choice].name}</span>
            <span className="muted">{THEME_TEXTS[choice].hint}</span>
          </ChoiceButton>
        ))}
      </div>
      <div className="accent-swatches" role="radiogroup" aria-label="Cor de destaque">
        {ACCENTS.map((choice) => (
          <ChoiceButton
            key={choice}
            chosen={accent === choice}
            aria-label={ACCENT_NAMES[choice]}
            title={ACCENT_NAMES[choice]}
            className="accent-swatch"
            style={{ background: accentPalette(theme, choice).fill }}
            onClick={() => store.setState({ accent: choice })}
          />
        ))}
      </div>
      <p className="hint muted">
        O tema também se aplica ao canvas e às cores padrão do terminal. As cores próprias de cada CLI podem ser
        configuradas na ferramenta.
      </p>
      <div className="switches">
        <Switch
          title="Relatório do fluxo"
          checked={showFlowReport}
          onChange={(value) => store.setState({ showFlowReport: value })}
          whenOn="Mostra o resumo de tempo, tokens e custo ao final de cada fluxo."
          whenOff="O resumo ao final dos fluxos fica oculto nas conversas."
        />
        <Switch
          title="Desativar visualização de ferramentas"
          checked={compactTools}
          onChange={(value) => store.setState({ compactTools: value })}
          whenOn="As conversas mostram só o nome de cada ferramenta usada, como Grep ou Edit."
          whenOff="As conversas mostram cada ferramenta como no Claude do terminal: o diff das edições, a saída dos comandos e o que foi lido."
        />
        {(Object.keys(NOTIFICATION_TEXTS) as (keyof NotificationSettings)[]).map((kind) => (
          <Switch
            key={kind}
            title={NOTIFICATION_TEXTS[kind].title}
            checked={notifications[kind]}
            onChange={(value) => store.setState({ notifications: { ...notifications, [kind]: value } })}
            whenOn={NOTIFICATION_TEXTS[kind].on}
            whenOff={NOTIFICATION_TEXTS[kind].off}
          />
        ))}
      </div>
      <p className="hint muted">Se os avisos não aparecerem, libere o Kestrova {notificationSettings()}.</p>
    </section>
  );
}
