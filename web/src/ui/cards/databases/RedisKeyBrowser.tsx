// The Redis card's key browser: keys matching a pattern, listed with SCAN,
// and one key's type, expiry and bounded preview.
import { useEffect, useRef, useState } from 'react';
import { isShell } from '../../../core/commands/bridge';
import { database_redis_key, database_redis_keys } from '../../../core/commands/cards';
import { expiryText } from '../../../core/databases/database_card_model';
import { errorText } from '../../../core/error_text';
import type { DatabaseCard } from '../../../core/model/types';

interface RedisKeyValue {
  kind: string;
  ttl: number;
  value: string;
}

// The back end returns at most this many keys.
const KEY_LIMIT = 200;

export function RedisKeyBrowser({ card }: { card: DatabaseCard }) {
  const [pattern, setPattern] = useState('*');
  const [keys, setKeys] = useState<string[] | null>(null);
  const [selected, setSelected] = useState<string | null>(null);
  const [value, setValue] = useState<RedisKeyValue | null>(null);
  const [error, setError] = useState('');
  const [searching, setSearching] = useState(false);
  // The key asked last: an older answer that arrives later is not shown.
  const asked = useRef<string | null>(null);
  useEffect(() => {
    asked.current = null;
    setKeys(null);
    setSelected(null);
    setValue(null);
    setError('');
  }, [card.id, card.host, card.port, card.database]);

  const search = async (event: React.FormEvent) => {
    event.preventDefault();
    setError('');
    asked.current = null;
    setSelected(null);
    setValue(null);
    setSearching(true);
    try {
      setKeys(await database_redis_keys(card, pattern));
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setSearching(false);
    }
  };

  const open = async (key: string) => {
    setError('');
    asked.current = key;
    setSelected(key);
    setValue(null);
    try {
      const read = await database_redis_key<RedisKeyValue>(card, key);
      if (asked.current === key) setValue(read);
    } catch (failure) {
      if (asked.current === key) setError(errorText(failure));
    }
  };

  return (
    <section className="redis-keys" aria-label="Chaves do Redis">
      <h3>Chaves</h3>
      <form className="field-row" onSubmit={(event) => void search(event)}>
        <input
          aria-label="Padrão das chaves"
          placeholder="usuario:*"
          value={pattern}
          onChange={(event) => setPattern(event.target.value)}
        />
        <button type="submit" className="btn-secondary" disabled={!isShell() || card.host.trim() === '' || searching}>
          {searching ? 'Buscando…' : 'Buscar'}
        </button>
      </form>
      {error && (
        <p role="alert" className="database-failed">
          {error}
        </p>
      )}
      {keys?.length === 0 && <p className="muted">Nenhuma chave com esse padrão.</p>}
      {keys && keys.length > 0 && (
        <>
          <ul className="redis-key-list" aria-label="Chaves encontradas">
            {keys.map((key) => (
              <li key={key}>
                <button type="button" className={key === selected ? 'selected' : undefined} onClick={() => void open(key)}>
                  {key}
                </button>
              </li>
            ))}
          </ul>
          {keys.length >= KEY_LIMIT && <p className="muted">Mostrando as primeiras 200. Refine o padrão para ver outras.</p>}
        </>
      )}
      {selected !== null && value && (
        <div className="redis-value" role="group" aria-label={`Valor de ${selected}`}>
          <div className="muted">
            {value.kind} · {expiryText(value.ttl)}
          </div>
          <pre>{value.value || '(vazio)'}</pre>
        </div>
      )}
      <p className="muted">Só leitura: a busca usa SCAN e a prévia mostra até 4 KB ou 50 itens.</p>
    </section>
  );
}
