// The texts of the OpenCode keys section, from the catalogue's providers.
import type { CatalogProvider } from '../agent/model_catalog';

const providerOf = (providers: readonly CatalogProvider[], id: string) => providers.find((provider) => provider.id === id);

// The name saved with a key: the catalogue's, else the id typed.
export const keyProviderName = (providers: readonly CatalogProvider[], id: string) => providerOf(providers, id)?.name || id;

export function keyFieldPlaceholder(providers: readonly CatalogProvider[], id: string): string {
  const variable = providerOf(providers, id.trim())?.env[0];
  return variable ? `Key (${variable})` : 'Key de API';
}

export const keysNote = (error: string, vaultLong: string) =>
  error || `Escolha o provedor (DeepSeek, xAI/Grok, OpenRouter…) e cole a key. Ela fica no ${vaultLong}.`;

export const keysListNote = (saved: number) =>
  `${saved > 0 ? 'Os modelos desses provedores já aparecem no campo Modelo. ' : ''}Os modelos grátis do OpenCode Zen funcionam sem key.`;
