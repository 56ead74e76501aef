// The provider keys OpenCode sessions get: listed, added and removed here, kept
// by the back end in the system vault.
import { Check, KeyRound } from 'lucide-react';
import { useEffect, useState, type KeyboardEvent } from 'react';
import { isShell } from '../../core/commands/bridge';
import type { CatalogProvider } from '../../core/agent/model_catalog';
import { opencode_key_delete, opencode_key_save, opencode_keys_list, type KeyedProvider } from '../../core/commands/accounts';
import { errorText } from '../../core/error_text';
import { vaultName } from '../../core/platform';
import { keyFieldPlaceholder, keyProviderName, keysListNote, keysNote } from '../../core/providers/opencode_keys';
import { ModelPicker } from '../agent/ModelPicker';
import { isCommitEnter } from '../common/enter_commits';

interface Props {
  providers: readonly CatalogProvider[];
  // After every save or removal that succeeded.
  onChange: () => void;
}

export function OpencodeKeys({ providers, onChange }: Props) {
  const [saved, setSaved] = useState<KeyedProvider[]>([]);
  const [provider, setProvider] = useState('');
  const [key, setKey] = useState('');
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');

  useEffect(() => {
    if (!isShell()) return;
    let current = true;
    opencode_keys_list().then(
      (list) => current && setSaved(list),
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, []);

  const changed = (list: KeyedProvider[]) => {
    setSaved(list);
    setError('');
    onChange();
  };
  const id = provider.trim();
  const canSave = id !== '' && key.trim() !== '' && !saving;
  const save = () => {
    if (!canSave) return;
    setSaving(true);
    opencode_key_save(id, keyProviderName(providers, id), key)
      .then((list) => {
        changed(list);
        setProvider('');
        setKey('');
      }, (failure) => setError(errorText(failure)))
      .finally(() => setSaving(false));
  };
  const remove = (entry: KeyedProvider) =>
    opencode_key_delete(entry.id).then(changed, (failure) => setError(errorText(failure)));
  // Enter saves the key, not the dialog around it.
  const onKeyDown = (event: KeyboardEvent) => {
    if (!isCommitEnter(event)) return;
    event.preventDefault();
    save();
  };

  return (
    <section className="opencode-keys" aria-label="Keys de API do OpenCode">
      <h4>Keys de API do OpenCode</h4>
      <span className="label">Keys configuradas e prontas para uso</span>
      {saved.length === 0 ? (
        <p className="hint muted">Nenhuma key salva ainda.</p>
      ) : (
        <ul className="opencode-key-list">
          {saved.map((entry) => (
            <li key={entry.id}>
              <Check size={14} aria-hidden />
              <strong>{entry.name}</strong>
              <code className="muted">{entry.id}</code>
              <button type="button" className="btn-secondary" aria-label={`Remover key de ${entry.name}`} onClick={() => remove(entry)}>
                Remover
              </button>
            </li>
          ))}
        </ul>
      )}
      <p className="hint muted">{keysListNote(saved.length)}</p>
      <span className="label">Adicionar key de um provedor</span>
      <div className="opencode-key-add">
        <ModelPicker
          value={provider}
          onChange={setProvider}
          options={providers.map((entry) => ({ value: entry.id, label: entry.name }))}
          label="Provedor"
          caption="PROVEDOR DO OPENCODE"
          placeholder="Provedor (ex.: deepseek, xai)"
          empty={null}
          listLabel="Provedores disponíveis"
          icon={<KeyRound size={14} aria-hidden />}
        />
        <input
          type="password"
          autoComplete="off"
          aria-label="Key de API"
          placeholder={keyFieldPlaceholder(providers, provider)}
          value={key}
          onChange={(event) => setKey(event.target.value)}
          onKeyDown={onKeyDown}
        />
        <button type="button" className="btn-primary" disabled={!canSave} onClick={save}>
          Salvar
        </button>
      </div>
      <p className={error ? 'form-error' : 'hint muted'} role={error ? 'alert' : undefined}>
        {keysNote(error, vaultName().long)}
      </p>
    </section>
  );
}
