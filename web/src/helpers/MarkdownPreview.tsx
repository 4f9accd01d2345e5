import { Fragment, type ReactNode } from "react";
import { parseMarkdown, type Inline } from "./markdown";

function renderInline(spans: Inline[]): ReactNode {
  return spans.map((span, index) => {
    switch (span.kind) {
      case "text":
        return <Fragment key={index}>{span.text}</Fragment>;
      case "bold":
        return <strong key={index}>{renderInline(span.children)}</strong>;
      case "italic":
        return <em key={index}>{renderInline(span.children)}</em>;
      case "strike":
        return <s key={index}>{renderInline(span.children)}</s>;
      case "code":
        return <code key={index}>{span.text}</code>;
      case "link":
        return (
          <a key={index} href={span.href} target="_blank" rel="noopener noreferrer">
            {renderInline(span.children)}
          </a>
        );
    }
  });
}

export function MarkdownPreview({ content }: { content: string }) {
  const blocks = parseMarkdown(content);
  return (
    <div className="md-preview">
      {blocks.map((block, index) => {
        switch (block.kind) {
          case "code":
            return (
              <pre key={index} data-lang={block.language || undefined}>
                <code>{block.text}</code>
              </pre>
            );
          case "table":
            return (
              <table key={index}>
                <thead>
                  <tr>
                    {block.header.map((cell, c) => (
                      <th key={c}>{renderInline(cell)}</th>
                    ))}
                  </tr>
                </thead>
                <tbody>
                  {block.rows.map((row, r) => (
                    <tr key={r}>
                      {row.map((cell, c) => (
                        <td key={c}>{renderInline(cell)}</td>
                      ))}
                    </tr>
                  ))}
                </tbody>
              </table>
            );
          case "heading": {
            const Tag = `h${block.level}` as "h1";
            return <Tag key={index}>{renderInline(block.content)}</Tag>;
          }
          case "rule":
            return <hr key={index} />;
          case "quote":
            return (
              <blockquote key={index}>
                {block.lines.map((line, l) => (
                  <div key={l}>{renderInline(line)}</div>
                ))}
              </blockquote>
            );
          case "list":
            return (
              <ul key={index}>
                {block.items.map((item, n) => (
                  <li key={n}>
                    {item.checked !== null && <input type="checkbox" checked={item.checked} readOnly disabled />}
                    {renderInline(item.content)}
                  </li>
                ))}
              </ul>
            );
          case "paragraph":
            return <p key={index}>{renderInline(block.content)}</p>;
        }
      })}
    </div>
  );
}
