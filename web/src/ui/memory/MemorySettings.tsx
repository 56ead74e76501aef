// The ai-memory settings dialog: installing ai-memory, starting its server,
// reaching its web panel and choosing the AI that consolidates memories.
import { Brain, Check, X } from 'lucide-react';
import { useEffect, useId, useRef, useState } from 'react';
import { refreshMemoryOverview } from '../../core/actions/memory_actions';
import { parseModelList } from '../../core/agent/model_catalog';
import type { ModelChoice } from '../../core/agent/model_names';
import { agent_models } from '../../core/commands/agents';
import {
  memory_install,
  memory_models,
  memory_open_web,
  memory_save_llm,
  memory_setup,
  memory_start_server,
  memory_web_password,
  type LlmSettings,
} from '../../core/commands/assistant_memory';
import { errorText } from '../../core/error_text';
import type { MemorySetup } from '../../core/memory/memory_model';
import { platform } from '../../core/platform';
import { counted } from '../../core/text';
import { useApp, useAppStore, usePage } from '../app_context';
import { ModelPicker } from '../agent/ModelPicker';
import { useEscape } from '../common/use_escape';
import { useFocusTrap } from '../common/use_focus_trap';
import { OptionPicker } from '../common/OptionPicker';

const EFFORTS = ['', 'none', 'minimal', 'low', 'medium', 'high', 'xhigh', 'max'].map((value) => ({
  value,
  label: value || 'Padrão do modelo',
}));
const AFTER_START_MS = 1_500;

type Busy = '' | 'install' | 'start' | 'save';

const sameSettings = (a: LlmSettings, b: LlmSettings) =>
  a.provider === b.provider && a.model === b.model && a.baseUrl === b.baseUrl && a.effort === b.effort;

export function MemorySettings({ onInstalled }: { onInstalled: () => void }) {
  const store = useAppStore();
  const page = usePage();
  const overview = useApp((state) => state.memoryOverview);
  const [setup, setSetup] = useState<MemorySetup | null>(null);
  const [form, setForm] = useState<LlmSettings | null>(null);
  const [key, setKey] = useState('');
  const [capture, setCapture] = useState(false);
  const [busy, setBusy] = useState<Busy>('');
  const [error, setError] = useState('');
  const [done, setDone] = useState('');
  const [copied, setCopied] = useState(false);
  const [models, setModels] = useState<ModelChoice[]>([]);
  const [modelsNote, setModelsNote] = useState('');
  const [loading, setLoading] = useState(false);
  const listing = useRef({ number: 0, last: '' });
  const titleId = useId();
  const dialog = useRef<HTMLElement>(null);
  useFocusTrap(dialog);
  const close = () => store.setState({ memorySettingsOpen: false });
  // As the close button and the backdrop: not while an action runs.
  useEscape(true, () => busy === '' && close());
  const refresh = () => void refreshMemoryOverview(store);
  const later = (action: () => void) => setTimeout(action, AFTER_START_MS);

  const accept = (next: MemorySetup) => {
    setSetup(next);
    setForm(next.llm);
  };

  const listModels = (settings: LlmSettings, typed: string) => {
    const number = ++listing.current.number;
    listing.current.last = [settings.provider, settings.baseUrl, typed.trim()].join('|');
    setModels([]);
    setModelsNote('');
    if (!settings.provider) {
      setLoading(false);
      return;
    }
    setLoading(true);
    const request: Promise<ModelChoice[]> =
      settings.provider === 'codex'
        ? agent_models<unknown>().then((list) => parseModelList(list).map((entry) => ({ value: entry.model, label: entry.displayName || entry.model })))
        : memory_models(settings.provider, settings.baseUrl, typed).then((ids) => ids.map((id) => ({ value: id, label: id })));
    request.then(
      (options) => {
        if (number !== listing.current.number) return;
        setModels(options);
        if (!options.length) setModelsNote('O provedor não listou modelos. Digite o id do modelo.');
        setLoading(false);
      },
      (failure: unknown) => {
        if (number !== listing.current.number) return;
        setModelsNote(errorText(failure));
        setLoading(false);
      },
    );
  };

  useEffect(() => {
    memory_setup<MemorySetup>().then(
      (next) => {
        accept(next);
        if (next.llm.provider) listModels(next.llm, '');
      },
      (failure: unknown) => setError(errorText(failure)),
    );
  }, []);

  const run = async (name: Busy, action: () => Promise<void>) => {
    setBusy(name);
    setError('');
    setDone('');
    try {
      await action();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy('');
    }
  };

  const install = () =>
    run('install', async () => {
      accept(await memory_install<MemorySetup>(capture));
      refresh();
      onInstalled();
      setDone('ai-memory instalado e servidor iniciado.');
    });
  const start = () =>
    run('start', async () => {
      await memory_start_server();
      later(refresh);
    });
  const save = () =>
    run('save', async () => {
      if (!form) return;
      accept(await memory_save_llm<MemorySetup>(form, key));
      setKey('');
      later(refresh);
      setDone('Configuração salva. O servidor foi reiniciado.');
    });
  const copyPassword = async () => {
    setError('');
    try {
      await page.clipboard.writeText(await memory_web_password());
      setCopied(true);
    } catch (failure) {
      setError(`Não foi possível copiar a senha: ${errorText(failure)}`);
    }
  };
  const openWeb = () => void memory_open_web().catch((failure: unknown) => setError(errorText(failure)));

  const chooseProvider = (provider: string) => {
    if (!form || !setup || provider === form.provider) return;
    setKey('');
    const next = provider === setup.llm.provider ? setup.llm : { ...form, provider, model: '', baseUrl: '' };
    setForm(next);
    listModels(next, '');
  };
  const combination = (typed: string) => (form ? [form.provider, form.baseUrl, typed.trim()].join('|') : '');

  const provider = setup?.providers.find((choice) => choice.id === form?.provider);
  const keyVariable = provider?.keyVariable ?? null;
  const changed = form !== null && setup !== null && (key.trim() !== '' || !sameSettings(form, setup.llm));
  const windows = platform() === 'windows';
  const installed = setup?.supported && setup.installed && form;

  return (
    <div
      className="modal-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget && !busy) close();
      }}
    >
      <section ref={dialog} role="dialog" aria-modal="true" aria-labelledby={titleId} tabIndex={-1} className="modal memory-settings">
        <header className="modal-header">
          <div>
            <h2 id={titleId}>
              <Brain size={16} aria-hidden /> ai-memory
            </h2>
            <p className="modal-description">
              {!setup
                ? 'Verificando a instalação…'
                : setup.installed
                  ? `Versão ${setup.version ?? 'desconhecida'}, em ${setup.exe}`
                  : 'Não está instalado neste computador.'}
            </p>
          </div>
          <button type="button" className="icon-button" aria-label="Fechar" disabled={busy !== ''} onClick={close}>
            <X size={16} aria-hidden />
          </button>
        </header>
        {setup && !setup.supported && (
          <p className="hint">A instalação e a configuração pelo Kestrova não estão disponíveis neste sistema. Use o guia do ai-memory.</p>
        )}
        {setup?.supported && !setup.installed && (
          <div className="memory-install">
            {windows ? (
              <p>
                O Kestrova baixa a versão oficial mais recente do GitHub (ravelquin/ai-memory), confere o checksum, instala em{' '}
                <code>{setup.dataDir}</code> e cria a tarefa agendada que mantém o servidor local ligado quando você entra no Windows.
              </p>
            ) : (
              <p>
                O Kestrova baixa o instalador oficial do GitHub (ravelquin/ai-memory), confere o checksum e instala em <code>~/.local/bin</code>,
                com os dados em <code>{setup.dataDir}</code>. O serviço do usuário ({platform() === 'macos' ? 'launchd' : 'systemd'}) mantém o
                servidor ligado quando você entra; onde não houver um, o Kestrova inicia o servidor quando você pedir.
              </p>
            )}
            <label className="check-row">
              <input type="checkbox" checked={capture} onChange={(event) => setCapture(event.target.checked)} />{' '}
              Opcional: usar a memória também no Claude Code fora do Kestrova
            </label>
            <p className="hint muted">
              Desmarcado, a memória funciona só nos workspaces do Kestrova. Marcado, o ai-memory também é ligado ao Claude Code que você abre por
              conta própria no terminal: ele consulta a memória e guarda o que acontece nessas conversas.
            </p>
            <footer className="modal-actions">
              {busy === 'install' && <span className="muted">Instalando… pode levar um minuto.</span>}
              <button type="button" className="btn-secondary" disabled={busy !== ''} onClick={close}>
                Agora não
              </button>
              <button type="button" className="btn-primary" disabled={busy !== ''} onClick={() => void install()}>
                {busy === 'install' ? 'Instalando…' : 'Instalar ai-memory'}
              </button>
            </footer>
          </div>
        )}
        {installed && setup && form && (
          <>
            <div className="memory-server">
              <span className={`memory-status ${overview?.online ? 'online' : 'offline'}`}>{overview?.online ? 'Servidor ligado' : 'Servidor desligado'}</span>
              {overview?.online ? (
                <code>{overview.serverUrl}</code>
              ) : (
                <button type="button" className="btn-secondary" disabled={busy !== ''} onClick={() => void start()}>
                  {busy === 'start' ? 'Iniciando…' : 'Iniciar servidor'}
                </button>
              )}
            </div>
            {overview?.online && (
              <section className="memory-web" aria-label="Painel no navegador">
                <h3>Painel no navegador</h3>
                <p className="hint muted">
                  Para ver e editar o que foi memorizado. Ele pede login porque o servidor fica aberto no seu computador: sem a senha, outros programas e
                  sites abertos aqui poderiam ler suas memórias.
                </p>
                <dl>
                  <dt>Usuário</dt>
                  <dd>
                    Qualquer nome, por exemplo <code>kestrova</code>
                  </dd>
                  <dt>Senha</dt>
                  <dd>A chave de acesso que o ai-memory criou na instalação. Copie e cole no campo Senha.</dd>
                </dl>
                <div className="field-row">
                  <button type="button" className="btn-secondary" onClick={() => void copyPassword()}>
                    {copied ? (
                      <>
                        <Check size={13} aria-hidden /> Senha copiada
                      </>
                    ) : (
                      'Copiar senha'
                    )}
                  </button>
                  <button type="button" className="btn-secondary" onClick={openWeb}>
                    Abrir painel
                  </button>
                </div>
              </section>
            )}
            {!setup.llmSupported ? (
              <p className="hint">No macOS o servidor do ai-memory lê a IA da consolidação do LaunchAgent. Configure conforme o guia docs/macos.md do ai-memory.</p>
            ) : (
              <form
                className="memory-llm"
                aria-label="IA da consolidação"
                onSubmit={(event) => {
                  event.preventDefault();
                  if (changed && !busy) void save();
                }}
              >
                <h3>IA da consolidação</h3>
                <p className="hint muted">
                  Usada pelo ai-memory para resumir sessões e páginas.{' '}
                  {windows ? 'Fica nas variáveis de ambiente do seu usuário do Windows' : 'Fica em ~/.config/ai-memory/env, legível só pelo seu usuário,'} e vale
                  também fora do Kestrova.
                </p>
                <div className="field">
                  <span>Provedor</span>
                  <OptionPicker
                    label="Provedor de IA"
                    value={form.provider}
                    options={setup.providers.map((choice) => ({ value: choice.id, label: choice.label, description: choice.description }))}
                    onChange={chooseProvider}
                  />
                </div>
                {form.provider && (
                  <>
                    <div className="field">
                      <span>Modelo</span>
                      <ModelPicker
                        label="Modelo da consolidação"
                        caption="MODELOS DO PROVEDOR"
                        value={form.model}
                        options={models}
                        placeholder={loading ? 'Carregando modelos…' : 'Padrão do provedor'}
                        empty={{ label: 'Padrão do provedor', hint: 'O ai-memory escolhe o modelo' }}
                        onChange={(model) => setForm({ ...form, model })}
                      />
                      <div className="field-row">
                        <span className="hint muted" role="status">
                          {loading ? 'Carregando modelos…' : modelsNote || (models.length ? `${counted(models.length, 'modelo disponível', 'modelos disponíveis')}.` : '')}
                        </span>
                        <button type="button" className="link-button" disabled={loading} onClick={() => listModels(form, key)}>
                          Recarregar
                        </button>
                      </div>
                    </div>
                    <div className="field">
                      <span>Esforço</span>
                      <OptionPicker label="Esforço da consolidação" value={form.effort} options={EFFORTS} onChange={(effort) => setForm({ ...form, effort })} />
                    </div>
                  </>
                )}
                {(form.provider === 'openai-compat' || form.baseUrl) && (
                  <label className="field">
                    <span>URL base</span>
                    <input
                      value={form.baseUrl}
                      placeholder="https://api.deepseek.com/v1"
                      spellCheck={false}
                      onChange={(event) => setForm({ ...form, baseUrl: event.target.value })}
                      onBlur={() => combination(key) !== listing.current.last && listModels(form, key)}
                    />
                  </label>
                )}
                {keyVariable && (
                  <label className="field">
                    <span>Chave ({keyVariable})</span>
                    <input
                      type="password"
                      autoComplete="off"
                      value={key}
                      placeholder={
                        setup.keyVariable === keyVariable && setup.keyHint
                          ? `Configurada, termina em ${setup.keyHint}. Deixe vazio para manter.`
                          : 'Cole a chave do provedor'
                      }
                      onChange={(event) => setKey(event.target.value)}
                      onBlur={() => key.trim() && combination(key) !== listing.current.last && listModels(form, key)}
                    />
                  </label>
                )}
                <footer className="modal-actions">
                  <span className="muted">{setup.task ? 'Salvar reinicia o servidor para aplicar.' : 'Reinicie o servidor do ai-memory para aplicar.'}</span>
                  <button type="submit" className="btn-primary" disabled={busy !== '' || !changed}>
                    {busy === 'save' ? 'Salvando…' : 'Salvar'}
                  </button>
                </footer>
              </form>
            )}
            <section className="memory-next" aria-label="Depois de configurar">
              <h3>Depois de configurar</h3>
              <ol>
                <li>
                  <b>Salve.</b> O servidor reinicia e passa a usar esta IA para resumir as sessões em páginas de memória.
                </li>
                <li>
                  <b>No card Memória do workspace</b>, escolha o projeto onde as memórias deste workspace ficam.
                </li>
                <li>
                  <b>Dê acesso às instâncias</b> no mesmo card: Leitura consulta a memória; Leitura e escrita também registra o trabalho quando o fluxo
                  termina. Vale a partir da próxima tarefa.
                </li>
              </ol>
            </section>
          </>
        )}
        {error && (
          <p className="memory-warning" role="alert">
            {error}
          </p>
        )}
        {done && (
          <p className="memory-done" role="status">
            {done}
          </p>
        )}
      </section>
    </div>
  );
}
