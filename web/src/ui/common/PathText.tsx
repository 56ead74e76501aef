// A folder path that a line may break only after a separator, never inside a
// folder's name (a name longer than the line still breaks as a last resort).
import { Fragment } from 'react';

export function PathText({ path }: { path: string }) {
  const parts = path.split(/(?<=[/\\])/);
  return (
    <>
      {parts.map((part, index) => (
        <Fragment key={index}>
          {index > 0 && <wbr />}
          {part}
        </Fragment>
      ))}
    </>
  );
}
