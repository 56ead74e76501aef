// Creates, tests, edits and removes an OpenAI-compatible API provider; its key
// goes to the system vault through the back end, never into the page's data.
import { Check, RefreshCw } from 'lucide-react';
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { ai_provider_delete, ai_provider_models, ai_provider_save, ai_provider_test, type ProviderListing } from '../../core/commands/accounts';
import { errorText } from '../../core/error_text';
import { vaultName } from '../../core/platform';
import {
  choosePreset,
  formValid,
  keyPlaceholder,
  loadsOnOpen,
  modelChoosesFromList,
  modelHint,
  modelOptions,
  modelsAnswered,
  modelsCaption,
  modelsRequested,
  presetDescription,
  presetLabel,
  presetLoadsModels,
  providerFormStart,
  providerInput,
  SERVICE_PRESETS,
  type ProviderAction,
  type ProviderFormState,
  type ServiceId,
} from '../../core/providers/provider_form';
import { OptionPicker } from '../common/OptionPicker';

// The drop-down's entry that turns on typing the model by hand.
const TYPE_MODEL = '\u0000manual';

const SERVICE_OPTIONS = SERVICE_PRESETS.map((preset) => ({
  value: preset.id,
  label: presetLabel(preset),
  description: presetDescription(preset),
}));

interface Props {
  editing?: ProviderListing;
  onSaved: (provider: ProviderListing) => void;
  onDeleted: (id: string) => void;
  onCancel: () => void;
}

export function ProviderForm({ editing, onSaved, onDeleted, onCancel }: Props) {
  const [state, setState] = useState(() => providerFormStart(editing));
  // The latest state, for handlers and answers that come after a render.
  const latest = useRef(state);
  const update = (change: (current: ProviderFormState) => ProviderFormState) => {
    latest.current = change(latest.current);
    setState(latest.current);
  };
  const id = editing?.id ?? '';
  const vault = vaultName();

  const loadModels = (baseUrl = latest.current.baseUrl, key = latest.current.key) => {
    if (!baseUrl.trim()) return;
    update(modelsRequested);
    const { request } = latest.current;
    ai_provider_models(providerInput(latest.current, id, baseUrl), key).then(
      (models) => update((current) => modelsAnswered(current, request, { ok: true, models })),
      (error) => update((current) => modelsAnswered(current, request, { ok: false, error: errorText(error) })),
    );
  };

  useEffect(() => {
    if (loadsOnOpen(editing)) loadModels();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only when the form opens
  }, []);

  const chooseService = (service: ServiceId) => {
    update((current) => choosePreset(current, service));
    if (presetLoadsModels(latest.current, service)) loadModels();
  };

  const run = (action: ProviderAction, call: () => Promise<void>) => {
    if (latest.current.action !== 'none') return;
    update((current) => ({ ...current, action, result: null }));
    call().then(
      () => update((current) => ({ ...current, action: 'none' })),
      (error) => update((current) => ({ ...current, action: 'none', result: { ok: false, text: errorText(error) } })),
    );
  };
  const input = () => providerInput(latest.current, id);
  const test = () =>
    run('test', async () => {
      const text = await ai_provider_test(input(), latest.current.key);
      update((current) => ({ ...current, result: { ok: true, text } }));
    });
  const save = () => run('save', async () => onSaved(await ai_provider_save(input(), latest.current.key)));
  const remove = () =>
    run('delete', async () => {
      await ai_provider_delete(id);
      onDeleted(id);
    });

  const busy = state.action !== 'none';
  const valid = formValid(state);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (valid) save();
  };

  return (
    <form className="provider-form" aria-label={editing ? `Editar ${editing.name}` : 'Novo provedor'} onSubmit={submit}>
      <h3>{editing ? `Editar ${editing.name}` : 'Provedor por API key'}</h3>
      {!editing && (
        <div className="field">
          <span className="label">Serviço</span>
          <OptionPicker label="Serviço" caption="Serviço" value={state.service} options={SERVICE_OPTIONS} onChange={(value) => chooseService(value as ServiceId)} />
        </div>
      )}
      <label className="field">
        <span className="label">URL base</span>
        <input
          value={state.baseUrl}
          placeholder="https://…/v1"
          spellCheck={false}
          onChange={(event) => update((current) => ({ ...current, baseUrl: event.target.value }))}
          onBlur={() => {
            const current = latest.current;
            if (current.key || editing?.hasKey || current.models) loadModels();
          }}
        />
      </label>
      <label className="field">
        <span className="label">API key</span>
        <input
          type="password"
          autoComplete="off"
          value={state.key}
          placeholder={keyPlaceholder(state, editing, vault.short)}
          onChange={(event) => update((current) => ({ ...current, key: event.target.value }))}
          onBlur={() => latest.current.key && loadModels()}
        />
      </label>
      <div className="field-row provider-names">
        <label className="field">
          <span className="label">Nome</span>
          <input
            value={state.name}
            placeholder="Como aparece na lista"
            onChange={(event) => update((current) => ({ ...current, name: event.target.value }))}
          />
        </label>
        <ModelField state={state} update={update} reload={() => loadModels()} />
      </div>
      <p className="hint muted">
        A key fica no {vault.long}, não nos arquivos do Kestrova. O diff do repositório é enviado a este serviço.
      </p>
      {state.result &&
        (state.result.ok ? (
          <p className="provider-result">
            <Check size={14} aria-hidden /> {state.result.text}
          </p>
        ) : (
          <p className="form-error" role="alert">
            {state.result.text}
          </p>
        ))}
      <footer className="modal-actions">
        {editing && (
          <button type="button" className="btn-danger" disabled={busy} onClick={remove}>
            Remover
          </button>
        )}
        <button type="button" className="btn-secondary" disabled={busy} onClick={onCancel}>
          Cancelar
        </button>
        <button type="button" className="btn-secondary" disabled={busy || !valid} onClick={test}>
          {state.action === 'test' ? 'Testando…' : 'Testar'}
        </button>
        <button type="submit" className="btn-primary" disabled={busy || !valid}>
          {state.action === 'save' ? 'Salvando…' : 'Salvar'}
        </button>
      </footer>
    </form>
  );
}

interface ModelFieldProps {
  state: ProviderFormState;
  update: (change: (current: ProviderFormState) => ProviderFormState) => void;
  reload: () => void;
}

// A drop-down of the service's models once a list came, else a text field.
function ModelField({ state, update, reload }: ModelFieldProps) {
  const listed = state.models?.length ?? 0;
  const setModel = (model: string) => update((current) => ({ ...current, model }));
  const options = [
    ...(state.model ? [] : [{ value: '', label: 'Escolha um modelo', disabled: true }]),
    ...modelOptions(state).map((model) => ({ value: model, label: model })),
    { value: TYPE_MODEL, label: 'Digitar outro…', description: 'Nome do modelo à mão' },
  ];
  return (
    <div className="field">
      <span className="label">Modelo</span>
      <div className="provider-model">
        {modelChoosesFromList(state) ? (
          <OptionPicker
            label="Modelo"
            caption={modelsCaption(listed)}
            value={state.model}
            options={options}
            onChange={(value) => (value === TYPE_MODEL ? update((current) => ({ ...current, manual: true })) : setModel(value))}
          />
        ) : (
          <input
            aria-label="Modelo"
            value={state.model}
            spellCheck={false}
            placeholder={state.loading ? 'Carregando modelos…' : modelHint(state.service)}
            onChange={(event) => setModel(event.target.value)}
          />
        )}
        <button
          type="button"
          className={`icon-button${state.loading ? ' turning' : ''}`}
          title="Carregar a lista de modelos do serviço"
          aria-label="Atualizar modelos"
          disabled={state.loading || !state.baseUrl.trim()}
          onClick={reload}
        >
          <RefreshCw size={14} aria-hidden />
        </button>
      </div>
      {state.manual && listed > 0 && (
        <button type="button" className="link-button" onClick={() => update((current) => ({ ...current, manual: false }))}>
          Escolher da lista ({listed})
        </button>
      )}
      {!state.models && !state.loading && !state.warning && <p className="hint muted">A lista de modelos carrega depois da key.</p>}
      {state.warning && <p className="hint provider-warning">{state.warning}</p>}
    </div>
  );
}
